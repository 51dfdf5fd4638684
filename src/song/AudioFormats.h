#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vn
{
/** Registers every format the program reads songs in: WAV (the default
    format), AIFF, FLAC, Ogg Vorbis, mp3, Opus (.opus, and .ogg files that
    hold Opus) and, through FFmpeg, m4a, aac and caf. The app's format
    manager and the tests are built with this one function. Call it on a
    fresh manager before any reader is made; afterwards the manager may be
    asked for readers from several threads at once. */
void registerAudioFormats (juce::AudioFormatManager& formats);
}
