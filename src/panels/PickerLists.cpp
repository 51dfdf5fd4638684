#include "panels/PickerLists.h"

#include "documents/SafeXml.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
const char* const keys[] = { "favorites", "recent", "hidden", "open" };

juce::StringArray* listFor (PickerLists& lists, int index)
{
    juce::StringArray* all[] = { &lists.favorites, &lists.recent, &lists.hidden, &lists.open };
    return all[index];
}

// Lines end at LF, CR or CR LF; lines of nothing but white space are dropped.
// At most maxLines are kept; the text beyond them is not looked at.
juce::StringArray splitLines (const juce::String& text, int maxLines)
{
    juce::StringArray out;
    auto p = text.getCharPointer();
    auto lineStart = p;
    auto keep = [&out] (juce::String::CharPointerType start, juce::String::CharPointerType end)
    {
        const juce::String line (start, end);
        if (! line.trim().isEmpty())
            out.add (line);
    };

    while (! p.isEmpty() && out.size() < maxLines)
    {
        const auto c = *p;
        if (c == '\n' || c == '\r')
        {
            keep (lineStart, p);
            ++p;
            if (c == '\r' && *p == '\n')
                ++p;
            lineStart = p;
        }
        else
        {
            ++p;
        }
    }
    if (out.size() < maxLines)
        keep (lineStart, p);
    return out;
}
}

PickerLists PickerLists::fromXmlString (const juce::String& text)
{
    PickerLists lists;
    // The setting is a file the user may have been handed: read it through
    // the safe reader, and let no "base64:" value reach the tree's decoder.
    auto xml = vn::parseXmlSafely (text);
    if (xml == nullptr || ! vn::hasOnlySafeBase64Values (*xml))
        return lists;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return lists;

    for (int i = 0; i < 4; ++i)
        *listFor (lists, i) = splitLines (tree.getProperty (keys[i]).toString(),
                                          listFor (lists, i) == &lists.recent ? maxRecent : maxEntries);
    return lists;
}

juce::String PickerLists::toXmlString() const
{
    juce::ValueTree tree ("PICKER");
    const juce::StringArray* all[] = { &favorites, &recent, &hidden, &open };
    for (int i = 0; i < 4; ++i)
        tree.setProperty (keys[i], all[i]->joinIntoString ("\n"), nullptr);
    return tree.toXmlString();
}

void PickerLists::addRecent (const juce::String& id)
{
    recent.removeString (id);
    recent.insert (0, id);
    while (recent.size() > maxRecent)
        recent.remove (maxRecent);
}
