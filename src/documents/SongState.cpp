#include "documents/SongState.h"
#include "documents/DocumentFiles.h"
#include "documents/NumberText.h"
#include "documents/SafeXml.h"
#include "song/ChipTempo.h"

#include <cmath>
#include <limits>

namespace vn
{
SongState::SongState (SongState&& other) noexcept { *this = std::move (other); }

SongState& SongState::operator= (SongState&& other) noexcept
{
    if (this != &other)
    {
        const SongState& source = other;
        auto movedFile = std::move (other.file);
        auto movedGrid = std::move (other.grid);
        *this = source;           // the plain fields
        file = std::move (movedFile);
        grid = std::move (movedGrid);
        other.file = {};
        other.grid.reset();
    }
    return *this;
}

juce::File SongState::getAudioFile() const
{
    // Documents written on Windows hold backslashes; such paths are not
    // absolute here and count as missing.
    return juce::File::isAbsolutePath (file) && ! fileNameRepaired ? juce::File (file) : juce::File();
}

namespace
{
    // Pauses and lead-ins become sample counts in the transport, and the
    // click level multiplies the output: a damaged file must not overflow
    // the one or deafen with the other. The click level is what its slider
    // offers; an hour is far beyond any pause the program offers.
    constexpr float maxPauseSeconds = 3600.0f;

    float readPause (const juce::XmlElement& e, const char* name, float fallback)
    {
        return juce::jlimit (0.0f, maxPauseSeconds, readFloat (e, name, fallback));
    }

    std::shared_ptr<BeatGrid> readGrid (const juce::XmlElement& beatsElement)
    {
        auto grid = std::make_shared<BeatGrid>();
        grid->beats = parseBeatTimes (beatsElement.getAllSubText());

        // Beat times drive bisection and extrapolation everywhere: only a
        // finite, strictly increasing list is a grid.
        for (size_t i = 0; i < grid->beats.size(); ++i)
            if (! std::isfinite (grid->beats[i]) || (i > 0 && grid->beats[i] <= grid->beats[i - 1]))
                return {};

        constexpr int anyInt = std::numeric_limits<int>::max();
        grid->barOffset   = readInt (beatsElement, "barOffset", 0, -anyInt, anyInt);
        grid->barShift    = readInt (beatsElement, "barShift", 0, -anyInt, anyInt);
        grid->beatsPerBar = readInt (beatsElement, "beatsPerBar", 4, -anyInt, anyInt);
        grid->detected    = beatsElement.getBoolAttribute ("detected", false);
        grid->startPeriod = juce::jmax (0.0, readDouble (beatsElement, "startPeriod", 0.0));
        grid->updateDerived();

        if (grid->beats.size() < 2)
            return {};

        // The tempo sections the grid was written with (cut with what the
        // music says of its pulse, which a reader can't hear again); where
        // they are missing or don't fit these beats the chip cuts the
        // beats alone.
        ChipTempo::keepStored (*grid, beatsElement.getStringAttribute ("sections"));
        return grid;
    }

    /** The attribute names, made once: a name given as text is looked up
        in JUCE's pool of names at every use, and a set writes a state for
        each of its songs. */
    struct AttributeNames
    {
        const juce::Identifier file { "file" };
        const juce::Identifier fileNotUtf8 { "fileNotUtf8" };
        const juce::Identifier loop { "loop" };
        const juce::Identifier loopStart { "loopStart" };
        const juce::Identifier loopEnd { "loopEnd" };
        const juce::Identifier songStart { "songStart" };
        const juce::Identifier barOffset { "barOffset" };
        const juce::Identifier barShift { "barShift" };
        const juce::Identifier beatsPerBar { "beatsPerBar" };
        const juce::Identifier detected { "detected" };
        const juce::Identifier startPeriod { "startPeriod" };
        const juce::Identifier sections { "sections" };
        const juce::Identifier countInOn { "countInOn" };
        const juce::Identifier countInBars { "countInBars" };
        const juce::Identifier midSong { "midSong" };
        const juce::Identifier loopRestart { "loopRestart" };
        const juce::Identifier loopPause { "loopPause" };
        const juce::Identifier preRoll { "preRoll" };
        const juce::Identifier click { "click" };
        const juce::Identifier returnOnStop { "returnOnStop" };
        const juce::Identifier position { "position" };
        const juce::Identifier speed { "speed" };
        const juce::Identifier pitch { "pitch" };
    };

    const AttributeNames& attributeNames()
    {
        static const AttributeNames names;
        return names;
    }

    void writeLoopPoint (juce::XmlElement& e, const juce::Identifier& name, double seconds)
    {
        if (std::isfinite (seconds))
            e.setAttribute (name, formatBeatTime (seconds));
        else
            e.setAttribute (name, seconds);
    }

    /** Documents written before the loop was rounded like the beats hold it
        with all its digits, up to half the last digit (50 us) away from the
        beat it was put on: such a point goes back onto its beat. */
    double onNearbyBeat (double seconds, const BeatGrid& grid)
    {
        constexpr double rounding = 0.00005 + 1.0e-9;
        const double position = std::round (grid.getBeatPosition (seconds));
        if (! (position >= 0.0 && position < (double) grid.beats.size()))
            return seconds;
        const double beat = grid.beats[(size_t) position];
        return std::abs (beat - seconds) <= rounding ? beat : seconds;
    }
}

SongState SongState::fromXml (const juce::XmlElement& e, const XmlRepairs& repairs)
{
    SongState s;
    s.file      = e.getStringAttribute ("file");
    // An old file's escaped byte that is not UTF-8, or a repair written
    // back: either way the name can't be read. The mark is believed only
    // where the name shows the repair (U+FFFD in place of the lost byte);
    // on any other name it marks nothing, and that file is read.
    s.fileNameRepaired = repairs.contains (e, "file")
                      || (readFlag (e, "fileNotUtf8", false) && s.file.containsChar ((juce::juce_wchar) 0xfffd));
    s.loop      = readFlag (e, "loop", false);
    s.loopStart = readDouble (e, "loopStart", 0.0);
    s.loopEnd   = readDouble (e, "loopEnd", 0.0);
    s.songStart = readDouble (e, "songStart", -1.0);

    if (auto* beats = e.getChildByName ("BEATS"))
    {
        s.grid = readGrid (*beats);
        if (s.grid != nullptr)
        {
            s.loopStart = onNearbyBeat (s.loopStart, *s.grid);
            s.loopEnd = onNearbyBeat (s.loopEnd, *s.grid);
        }
    }
    else
    {
        s.bpm      = readDouble (e, "bpm", 0.0);
        s.downbeat = readDouble (e, "downbeat", 0.0);
    }

    if (e.hasAttribute ("countInBars"))
    {
        s.countInOn   = readFlag (e, "countInOn", true);
        s.countInBars = readInt (e, "countInBars", 1, 1, 2);
        s.midSong     = readInt (e, "midSong", 0, 0, 2);
        s.loopRestart = readInt (e, "loopRestart", 0, 0, 2);
        s.loopPause   = readPause (e, "loopPause", 2.0f);
    }
    else
    {
        if (e.hasAttribute ("countIn"))
        {
            const int n = readInt (e, "countIn", 0, -1, 3);
            s.countInOn = n > 0;
            s.countInBars = juce::jlimit (1, 2, n);
        }

        double gap = readDouble (e, "loopGap", 0.0);
        if (! std::isfinite ((float) gap))
            gap = 0.0;
        if (gap > 0.0)
        {
            s.loopRestart = s.countInOn ? 1 : 2;
            s.loopPause = juce::jmin ((float) gap, maxPauseSeconds);
        }
    }

    s.preRoll      = readPause (e, "preRoll", 0.0f);
    s.click        = juce::jlimit (0.0f, 1.0f, readFloat (e, "click", 0.6f));
    s.returnOnStop = readFlag (e, "returnOnStop", true);
    s.position     = readDouble (e, "position", 0.0);
    s.speed        = readDouble (e, "speed", 1.0, 0.5, 1.5);
    s.pitch        = readDouble (e, "pitch", 0.0, -12.5, 12.5);
    return s;
}

void SongState::writeToXml (juce::XmlElement& e) const
{
    e.setAttribute (attributeNames().file, file);
    // The name is written as the text it holds, U+FFFD for each byte that
    // was lost; this keeps it from reading back as a name that can be used.
    if (fileNameRepaired)
        e.setAttribute (attributeNames().fileNotUtf8, 1);
    e.setAttribute (attributeNames().loop, loop ? 1 : 0);
    // The loop with the beats' own rounding: a loop point on a beat line
    // reads back on that beat, not a few microseconds before its bar.
    writeLoopPoint (e, attributeNames().loopStart, loopStart);
    writeLoopPoint (e, attributeNames().loopEnd, loopEnd);

    if (songStart >= 0.0)
        e.setAttribute (attributeNames().songStart, xmlDoubleText (songStart));

    if (grid != nullptr && grid->beats.size() >= 2)
    {
        auto* beats = e.createNewChildElement ("BEATS");
        beats->setAttribute (attributeNames().barOffset, (int) (juce::uint32) (grid->barOffset & 0xffffffff));
        if (grid->barShift != 0)
            beats->setAttribute (attributeNames().barShift, (int) grid->barShift);
        beats->setAttribute (attributeNames().beatsPerBar, (int) grid->beatsPerBar);
        beats->setAttribute (attributeNames().detected, grid->detected ? 1 : 0);
        if (grid->startPeriod > 0.0)
            beats->setAttribute (attributeNames().startPeriod, xmlDoubleText (grid->startPeriod));
        // Only sections cut from these very beats (or a scaled copy of them).
        if (const auto sections = ChipTempo::storedText (*grid); sections.isNotEmpty())
            beats->setAttribute (attributeNames().sections, sections);
        beats->addTextElement (grid->beatTimesToString());
    }

    e.setAttribute (attributeNames().countInOn, countInOn ? 1 : 0);
    e.setAttribute (attributeNames().countInBars, (int) countInBars);
    e.setAttribute (attributeNames().midSong, (int) midSong);
    e.setAttribute (attributeNames().loopRestart, (int) loopRestart);
    e.setAttribute (attributeNames().loopPause, xmlDoubleText ((double) loopPause));
    e.setAttribute (attributeNames().preRoll, xmlDoubleText ((double) preRoll));
    e.setAttribute (attributeNames().click, xmlDoubleText ((double) click));
    e.setAttribute (attributeNames().returnOnStop, returnOnStop ? 1 : 0);
    e.setAttribute (attributeNames().position, xmlDoubleText (position));

    if (std::abs (speed - 1.0) > 1e-6)
        e.setAttribute (attributeNames().speed, xmlDoubleText (speed));
    if (std::abs (pitch) > 1e-6)
        e.setAttribute (attributeNames().pitch, xmlDoubleText (pitch));
}

double SongState::getTempoAtStart() const
{
    if (grid == nullptr || grid->beats.size() < 2)
        return 0.0;
    // The section's tempo there, as the chip shows it, not the eight beats'.
    return ChipTempo::tempoOf (*grid, juce::jmax (songStart, 0.0) + 1.0);
}

double SongState::getPlaybackTempo() const
{
    return getTempoAtStart() * speed;
}

double SongState::getCountInSeconds() const
{
    const double tempo = getPlaybackTempo();
    if (! countInOn || grid == nullptr || grid->beats.size() < 2 || tempo <= 0.0)
        return 0.0;
    return grid->beatsPerBar * countInBars * 60.0 / tempo;
}
}
