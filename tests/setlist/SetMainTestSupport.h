#pragma once

#include "controller/SongTestSupport.h"
#include "setlist/SetFiles.h"

/*  A main component for the set-list controller's tests: built without
    audio at 48 kHz in a fresh home, with its "Sets" and "Projects" folders
    inside its settings folder, songs written as WAV files, and a few ways
    to build a set without going through the page. */
namespace vn::test
{
/** The full paths of files, in order. */
inline juce::StringArray pathsOf (std::initializer_list<juce::File> files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getFullPathName());
    return paths;
}

struct SetFixture : SongFixture
{
    juce::File setFileFor (const juce::String& name) const
    {
        return main->setsFolder().getChildFile (getSetFileForName (name).getFileName());
    }

    /** A set of the given songs written to its file (files need not exist). */
    juce::File writeSet (const juce::String& name, const juce::StringArray& songs) const
    {
        SetList set;
        set.name = name;
        for (const auto& path : songs)
        {
            SetEntry e;
            e.state.file = path;
            e.length = 10.0;
            set.songs.push_back (e);
        }
        const auto file = setFileFor (name);
        file.getParentDirectory().createDirectory();
        set.saveToFile (file);
        return file;
    }

    /** Makes the open set n songs at /music/song i.wav, saved, without a current song. */
    void makeSet (int n, const juce::String& name = "Gig")
    {
        juce::StringArray songs;
        for (int i = 0; i < n; ++i)
            songs.add ("/music/song " + juce::String (i + 1) + ".wav");
        EXPECT_TRUE (main->openSet (writeSet (name, songs)));
    }

    /** Puts a song for entry index into the engine, as if it had been loaded,
        with a steady grid (bpm; none for 0) and makes it current. */
    void loadEntry (int index, double seconds = 10.0, double bpm = 120.0)
    {
        auto& entry = main->setList.songs[(size_t) index];
        juce::AudioBuffer<float> quiet (2, (int) (seconds * 48000.0));
        quiet.clear();
        auto song = makeSong (std::move (quiet), 48000.0, entry.state.file, 48000.0);
        main->engine.transport.setSong (song);
        main->engine.transport.setBeatGrid (bpm > 0.0 ? std::make_shared<BeatGrid> (BeatGrid::fromTempo (bpm, 0.0, seconds, 4))
                                                      : nullptr);
        main->songLoading = false;
        main->setCurrent = index;
    }

    /** The set file as written now. */
    std::optional<SetList> readSetFile() const { return SetList::loadFromFile (main->setFile); }

    /** A menu's items, sub-menus and their items included, in order. */
    struct Item { int id; juce::String text; bool enabled, ticked, header; };
    static std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader });
        }
        return items;
    }

    static Item itemWithText (const std::vector<Item>& items, const juce::String& text)
    {
        for (const auto& item : items)
            if (item.text == text)
                return item;
        return { 0, "(missing) " + text, false, false, false };
    }

    static Item itemWithId (const std::vector<Item>& items, int id)
    {
        for (const auto& item : items)
            if (item.id == id)
                return item;
        return { 0, "(missing) " + juce::String (id), false, false, false };
    }
};
}
