#pragma once

#include "engine/PlayHeads.h"
#include "engine/SlotChain.h"
#include "engine/TakeRecorder.h"
#include "song/BeatGrid.h"
#include "song/Song.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>

/*  Exporting a recorded take as a 24-bit WAV file.

    The main component fills a TakeRenderJob on the message thread, with an
    offline copy of the active plug-ins; renderTake and writeWavFile then run
    on the take-export pool and touch nothing of the live engine. Nothing
    long is copied on the message thread: the song's samples are shared
    (a loaded song never changes), the take's range is copied by the render.
*/
namespace vn
{
/** What an export holds: the take through the plug-ins, the same mixed
    with the song, or the dry take for re-amping. */
enum TakeExport : int
{
    takeExportTake = 0,
    takeExportTakeWithPlayback = 1,
    takeExportDI = 2
};

struct TakeRenderJob
{
    TakeExport mode = takeExportTake;
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> takeAudio;      ///< the take over the export range, 1 or 2 channels
    juce::AudioBuffer<float> playbackAudio;  ///< the song over the range plus up to 1 s (mode 1)
    float takeGain = 1.0f;
    float playbackGain = 0.0f;
    TakePlayHead playHead;
    std::unique_ptr<SlotChain> chain;        ///< none in mode 2 or without active plug-ins
    std::shared_ptr<BeatGrid> grid;
    double startTime = 0.0;                  ///< song time of the take's first sample, s

    /** The take the render copies takeStart..takeEnd from into takeAudio
        before it begins, on its own thread; then let go of. */
    std::shared_ptr<const TakeBuffer> takeSource;
    juce::int64 takeStart = 0, takeEnd = 0;
    /** The song that playbackAudio refers into (set by sharePlayback). */
    std::shared_ptr<const Song> playbackSong;
};

/** Makes the job's playbackAudio the song's samples from start, up to
    length samples (clamped to the song), without copying them; the job
    keeps the song. */
void sharePlayback (TakeRenderJob& job, std::shared_ptr<const Song> song, juce::int64 start, juce::int64 length);

/** Renders the job: the take (through the chain in modes 0 and 1, with one
    second of tail), the song added in mode 1, fades, and a peak limit of
    -1 dBFS. Runs on the export thread; first copies the take's range from
    takeSource when one is given. When stop becomes true the render ends
    between blocks and returns an empty buffer. */
juce::AudioBuffer<float> renderTake (TakeRenderJob& job, const std::atomic<bool>* stop = nullptr);

/** Writes the buffer as 24-bit WAV at the given rate. The file is written
    beside the target and replaces it only when complete, so a failed export
    never destroys an earlier one. The result names what failed, with the
    system's reason when it gave one. When stop becomes true the write ends
    between two pieces of 65536 samples and fails; the target stays as it
    was. */
juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                           const std::atomic<bool>* stop = nullptr);

/** base (or "Vantrelo") + " - Take.wav", " - Take + Playback.wav" or " - Take (DI).wav".
    The base loses control and text-direction characters and is cut on a
    character so the whole name fits in 255 bytes; a base of only points and
    spaces counts as empty. */
juce::String getTakeExportFileName (const juce::String& base, TakeExport mode);
}
