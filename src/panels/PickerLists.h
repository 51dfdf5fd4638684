#pragma once

#include <juce_core/juce_core.h>

/*  The plug-in picker's remembered lists: favourites, recent plug-ins,
    hidden plug-ins and open groups. The main component owns one for the whole
    run, loads it from the setting "pluginList" and stores it back after every
    change; the picker edits it in place. Entries are plug-in identifiers
    (juce::PluginDescription::createIdentifierString) or group identifiers,
    compared exactly. Message thread only.
*/
struct PickerLists
{
    juce::StringArray favorites;   ///< in the order they were marked
    juce::StringArray recent;      ///< newest first, at most maxRecent
    juce::StringArray hidden;      ///< in the order they were hidden
    juce::StringArray open;        ///< vendor names, "Unknown" or "#hidden"

    /** The most entries kept of recent, and of each other list. A stored
        text is cut to them when read: the picker offers five recent
        plug-ins, and no user marks ten thousand, so a longer list is not
        the program's own and would only slow every picker and every save. */
    static constexpr int maxRecent = 5;
    static constexpr int maxEntries = 10000;

    PickerLists() = default;
    PickerLists (PickerLists&&) = default;
    PickerLists& operator= (PickerLists&&) = default;
    PickerLists (const PickerLists&) = default;
    PickerLists& operator= (const PickerLists&) = default;

    /** The lists stored in text written by toXmlString; any root element is
        read the same way. Never fails: text that isn't XML gives empty lists.
        Lines that are empty or only white space are dropped; the others are
        kept as they are, duplicates included, up to maxRecent in recent and
        maxEntries in each other list (the first ones). */
    static PickerLists fromXmlString (const juce::String& text);

    /** The value tree "PICKER" with the four lists joined by line feeds, as
        JUCE's default XML text (declaration, lines of 60, CR LF). */
    juce::String toXmlString() const;

    /** Moves id to the front of recent (adding it when absent) and keeps at
        most 5 entries. */
    void addRecent (const juce::String& id);
};
