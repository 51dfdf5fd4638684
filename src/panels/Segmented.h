#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  A row of mutually exclusive text buttons for the short choices of the
    panels and dialogs. Owned by the panel that shows it; message thread only.
    The buttons' look comes from their style properties (vn::setStyle).
*/
namespace vn
{
class Segmented : public juce::Component
{
public:
    /** One button per label. styleName may be null: then the buttons are
        "segLight" when light, else "seg", 12 regular, and share the width in
        proportion to their texts; with a style name they are 11 bold and
        equally wide. */
    Segmented (const juce::StringArray& labels, bool light, const char* styleName);
    ~Segmented() override;

    /** Called after a click on a segment (also on the selected one), with
        its index, once the selection shows. Set by the owner; message thread. */
    std::function<void (int index)> onChange;

    /** Shows segment index as selected without calling onChange; an index
        outside the row selects none. */
    void setSelected (int index);
    int getSelected() const noexcept { return selected; }

    int getNumSegments() const noexcept { return buttons.size(); }

    /** The segment's button, e.g. to give it a new text (then lay the row out
        again with resized()); null outside the row. */
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    /** @internal */
    void resized() override;

private:
    juce::OwnedArray<juce::TextButton> buttons;
    int selected = -1;
    bool equalWidths = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
}
