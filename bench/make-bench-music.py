#!/usr/bin/env python3
"""Music for the beat and tempo-chip benchmarks that nobody here wrote the
sound of: General MIDI scores of our own, rendered with several General MIDI
sound sets (FluidSynth with the FluidR3, TimGM6mb and MuseScore General sound
fonts, TiMidity++ with freepats), and recorded rock songs with note charts
from Debian's Frets on Fire song packages.

    python3 bench/make-bench-music.py [FOLDER]

FOLDER defaults to $VN_BENCH_MUSIC, else ~/.cache/vantrelo/bench-music; the
benchmarks read the same folder. It gets two subfolders:
  rendered/  NAME.mid, NAME.wav and NAME.truth for every score below;
  charted/   NAME.wav (song.ogg mixed with guitar.ogg) and NAME.truth for
             every charted song with one tempo and no delay.
A .truth file holds lines "name TEXT", "tempo BPM", "steady 0|1", "metre N",
"note TEXT" and "beats t0 t1 ..." (seconds; absent where only the tempo is
known).

Every score is rendered with FluidR3 under its own name, and again with the
other sound sets under its name and a tag in square brackets at its end:
"funk band 108 [TimGM6mb]", and for a variant of a score with other
instruments, "funk band 108 [MuseScore General: clavinet and horns]" (the
sound set, a colon, the instruments). Each of these renders is humanised
afresh (timing and velocity, seeded by the tag, so a render is the same each
time it is made). The benchmarks hold a song with its tag stripped to be the
same score as the song without it: every render of a score falls in the same
half of the benchmark. TimGM6mb and freepats render every score, TimGM6mb
once more into a 48 kHz file ("[TimGM6mb, 48 kHz]"), MuseScore General every
other score (its font takes some 14 s to load for each render).

Needs, for measuring only (not the project's dependencies):
  apt-get install fluidsynth fluid-soundfont-gm timgm6mb-soundfont \\
      musescore-general-soundfont freepats timidity sox libsox-fmt-all \\
      fretsonfire-songs-sectoid fretsonfire-songs-muldjord
Scores are rendered 3 at a time; a WAV file whose score is unchanged is kept.
"""

import math
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib
from concurrent.futures import ThreadPoolExecutor

PPQ = 480
SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
DRUMS = 9

# The sound sets: tag, synthesiser, its sound font or configuration, the
# file's rate. The first renders every score under the score's own name (the
# renders the benchmark held before the others came). One renders at 48 kHz,
# as a song mixed in a studio often comes: the analysis reads a file at its
# own rate whatever the device's, so only such a file takes the analysis
# through its conversion to its own rate.
SOUND_SETS = [("FluidR3", "fluidsynth", SOUND_FONT, 44100),
              ("TimGM6mb", "fluidsynth", "/usr/share/sounds/sf2/TimGM6mb.sf2", 44100),
              ("MuseScore General", "fluidsynth", "/usr/share/sounds/sf3/MuseScore_General_Full.sf3", 44100),
              ("freepats", "timidity", "/etc/timidity/freepats.cfg", 44100),
              ("TimGM6mb, 48 kHz", "fluidsynth", "/usr/share/sounds/sf2/TimGM6mb.sf2", 48000)]
FREEPATS = "/usr/share/midi/freepats/Tone_000"
# Instruments freepats lacks, played by its nearest (TiMidity++ leaves a
# missing one silent): slow strings, saw lead, warm, poly and bowed pads.
FREEPATS_STAND_INS = {49: 48, 81: 80, 89: 88, 90: 94, 92: 95, 62: 61, 63: 61}

# General MIDI programs (0-based) and drum keys.
EPIANO, PIANO, ACCORDION, NYLON, STEEL, CLEAN, MUTED, OVERDRIVE = 4, 0, 21, 24, 25, 27, 28, 29
FINGER_BASS, SLAP_BASS, ACOUSTIC_BASS = 33, 36, 32
STRINGS, SLOW_STRINGS, PIZZICATO, TIMPANI, CELLO = 48, 49, 45, 47, 42
TUBA, BRASS, TROMBONE = 58, 61, 57
WARM_PAD, BOWED_PAD, SAW_LEAD, ORGAN = 89, 92, 81, 16
DISTORTION, SYNTH_BASS, POLY_PAD, SQUARE_LEAD = 30, 38, 90, 80
TRUMPET, ALTO_SAX, TENOR_SAX, FRENCH_HORN = 56, 65, 66, 60
KICK, SNARE, STICK, CLAP, HAT, PEDAL_HAT, OPEN_HAT, CRASH, RIDE, TAMB = 36, 38, 37, 39, 42, 44, 46, 49, 51, 54
RIDE_BELL, SHAKER, LOW_TOM, HIGH_TOM = 53, 82, 45, 50
# Drum kits of the sound font (programs on the drum channel).
POWER_KIT, ELECTRONIC_KIT, TR808_KIT, JAZZ_KIT, ORCHESTRA_KIT = 16, 24, 25, 32, 48
CLAVINET, BARI_SAX, BASSOON, CLARINET, FLUTE = 7, 67, 70, 71, 73

# A render other than a score's first: its humanisation drawn afresh from
# this salt (0: the score as it always was).
_salt = 0

# Chords as MIDI keys (root position, middle register) and their bass roots.
C, Dm, Em, F, G, Am, Bb, E7 = ([60, 64, 67], [62, 65, 69], [64, 67, 71], [65, 69, 72], [67, 71, 74],
                               [69, 72, 76], [70, 74, 77], [64, 68, 71, 74])


def root (chord):
    return chord[0] - 24


class Score:
    """Notes on a grid of beats (quarter notes), a tempo map, and the truth:
    the beat times the tempo map gives."""

    def __init__ (self, name, bpm, metre = 4, seed = 1, humanise_ms = 4.0, note = ""):
        self.name, self.metre, self.note = name, metre, note
        self.tempi = [(0, bpm)]          # (tick, bpm)
        self.notes = []                  # (tick, length ticks, channel, key, velocity)
        self.programs = {}
        self.controls = []               # (tick, channel, controller, value)
        # Humanised from the song's name, so that a song added to the list
        # leaves every other song's notes (and its rendered file) as they were.
        self.salt = _salt
        self.rng = random.Random (zlib.crc32 (name.encode()) + seed + self.salt)
        self.humanise_ms = humanise_ms
        self.sound_set = SOUND_SETS[0]
        self.steady = True
        self.last_beat = 0.0

    def program (self, channel, number):
        self.programs[channel] = number

    def tempo_at (self, beat, bpm):
        self.tempi.append ((int (round (beat * PPQ)), bpm))

    def add (self, channel, beat, length, key, velocity, exact = False):
        """A note at a beat position (in beats), length in beats; humanised
        by a few ms unless exact."""
        tick = beat * PPQ
        if not exact and self.humanise_ms > 0.0:
            ms = max (-2.5 * self.humanise_ms, min (2.5 * self.humanise_ms, self.rng.gauss (0.0, self.humanise_ms)))
            tick += ms / 1000.0 * self.bpm_at (tick) / 60.0 * PPQ
        if self.salt:
            # A player's dynamics: a phrase that swells and falls over 8
            # bars, and each note a little louder or softer.
            velocity += int (round (7.0 * math.sin (2.0 * math.pi * (beat / 32.0 + (self.salt % 97) / 97.0))
                                    + self.rng.gauss (0.0, 6.0)))
        else:
            velocity += self.rng.randint (-6, 6)
        self.notes.append ((max (0, int (round (tick))), max (1, int (round (length * PPQ))), channel, key,
                            max (1, min (127, velocity))))
        self.last_beat = max (self.last_beat, beat + length)

    def chord (self, channel, beat, length, keys, velocity):
        for k in keys:
            self.add (channel, beat, length, k, velocity)

    def sustain (self, channel, beat, on):
        self.controls.append ((int (round (beat * PPQ)), channel, 64, 127 if on else 0))

    def bpm_at (self, tick):
        bpm = self.tempi[0][1]
        for t, b in sorted (self.tempi):
            if t <= tick:
                bpm = b
        return bpm

    def time_of_tick (self, tick):
        tempi = sorted (self.tempi)
        seconds, last_tick, bpm = 0.0, 0, tempi[0][1]
        for t, b in tempi[1:]:
            if t >= tick:
                break
            seconds += (t - last_tick) / PPQ * 60.0 / bpm
            last_tick, bpm = t, b
        return seconds + (tick - last_tick) / PPQ * 60.0 / bpm

    def beats (self):
        return [self.time_of_tick (k * PPQ) for k in range (int (math.floor (self.last_beat)) + 1)]

    def midi (self, stand_ins = None):
        """A format-0 Standard MIDI File of the score; `stand_ins` maps a
        program the sound set lacks to the one that plays it."""
        events = []  # (tick, order, bytes)
        for tick, bpm in self.tempi:
            us = int (round (60_000_000 / bpm))
            events.append ((tick, 0, bytes ([0xFF, 0x51, 3]) + us.to_bytes (3, "big")))
        events.append ((0, 0, bytes ([0xFF, 0x58, 4, self.metre, 2, 24, 8])))
        for ch, prog in self.programs.items():
            if stand_ins and ch != DRUMS:
                prog = stand_ins.get (prog, prog)
            events.append ((0, 1, bytes ([0xC0 | ch, prog])))
            events.append ((0, 1, bytes ([0xB0 | ch, 91, 30])))  # a little reverb, not the font's default
        for tick, ch, cc, value in self.controls:
            events.append ((tick, 2, bytes ([0xB0 | ch, cc, value])))
        for tick, length, ch, key, vel in self.notes:
            events.append ((tick + length, 3, bytes ([0x80 | ch, key, 0])))
            events.append ((tick, 4, bytes ([0x90 | ch, key, vel])))
        events.sort (key = lambda e: (e[0], e[1]))
        track, now = bytearray(), 0
        for tick, _, data in events:
            track += vlq (tick - now) + data
            now = tick
        track += vlq (PPQ) + bytes ([0xFF, 0x2F, 0])
        return (b"MThd" + struct.pack (">IHHH", 6, 0, 1, PPQ) + b"MTrk" + struct.pack (">I", len (track))
                + bytes (track))

    def truth (self):
        beats = self.beats()
        bpm = self.tempi[0][1]
        lines = ["tempo %.3f" % bpm, "steady %d" % (1 if self.steady else 0), "metre %d" % self.metre]
        if self.note:
            lines.append ("note " + self.note)
        lines.append ("beats " + " ".join ("%.4f" % t for t in beats))
        return "\n".join (lines) + "\n"


def vlq (n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append (0x80 | (n & 0x7F))
        n >>= 7
    return bytes (reversed (out))


def bars_for (bpm, metre, seconds = 80.0):
    return max (8, int (round (seconds * bpm / 60.0 / metre)))


# --- Parts of a band, one bar at a time (beat = first beat of the bar).

def pop_drums (s, beat, sixteenths = True):
    for k in [0, 1.5, 2.5]:
        s.add (DRUMS, beat + k, 0.25, KICK, 110)
    for k in [1, 3]:
        s.add (DRUMS, beat + k, 0.25, SNARE, 105)
    for i in range (16 if sixteenths else 8):
        step = 0.25 if sixteenths else 0.5
        s.add (DRUMS, beat + i * step, 0.1, HAT, 80 if i % (4 if sixteenths else 2) == 0 else 58)


def rock_drums (s, beat):
    for k in [0, 2, 2.5]:
        s.add (DRUMS, beat + k, 0.25, KICK, 112)
    for k in [1, 3]:
        s.add (DRUMS, beat + k, 0.25, SNARE, 112)
    for i in range (8):
        s.add (DRUMS, beat + i * 0.5, 0.1, HAT, 85 if i % 2 == 0 else 68)


def funk_drums (s, beat, variant = 0):
    kicks = [[0, 0.75, 2.5], [0, 1.75, 2.25, 2.75], [0, 0.5, 2.75, 3.5]][variant % 3]
    for k in kicks:
        s.add (DRUMS, beat + k, 0.2, KICK, 112)
    for k in [1, 3]:
        s.add (DRUMS, beat + k, 0.2, SNARE, 112)
    for k in [1.75, 3.25]:
        s.add (DRUMS, beat + k, 0.1, SNARE, 45)  # ghost notes
    for i in range (16):
        s.add (DRUMS, beat + i * 0.25, 0.1, OPEN_HAT if i == 14 else HAT, 82 if i % 2 == 0 else 55)


def chords_for (bars, progression):
    return [progression[b % len (progression)] for b in range (bars)]


def band_intro_marker (s, beat):
    s.add (DRUMS, beat, 1.0, CRASH, 100)


# --- The songs.

def pop_band (bpm, seed):
    s = Score ("pop band %d" % bpm, bpm, seed = seed,
               note = "sixteenth hats, kick 1, 2-and, 3-and, snare 2 and 4, e-piano chords, eighth guitar arpeggio")
    s.program (0, EPIANO); s.program (1, CLEAN); s.program (2, FINGER_BASS)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [C, Am, F, G])):
        beat = b * 4
        pop_drums (s, beat)
        s.chord (0, beat, 1.8, ch, 70); s.chord (0, beat + 2, 1.8, ch, 62)
        arp = [ch[0], ch[1], ch[2], ch[1] + 12, ch[2], ch[1], ch[0] + 12, ch[1]]
        for i, k in enumerate (arp):
            s.add (1, beat + i * 0.5, 0.45, k, 72 if i % 2 == 0 else 64)
        for k, d in [(0, 1.4), (1.5, 0.5), (2.5, 1.4)]:
            s.add (2, beat + k, d, root (ch), 95)
    return s


def funk_band (bpm, seed):
    s = Score ("funk band %d" % bpm, bpm, seed = seed,
               note = "sixteenth muted-guitar chank, slap bass, sixteenth hats")
    s.program (0, MUTED); s.program (1, SLAP_BASS); s.program (2, BRASS)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [[64, 67, 71, 74], [62, 65, 69, 72]])):
        beat = b * 4
        funk_drums (s, beat, b)
        for i in range (16):
            accent = i in (2, 6, 10, 13)
            s.chord (0, beat + i * 0.25, 0.12, ch, 88 if accent else 52)
        r = root (ch) - 12
        for k, key, v in [(0, r, 110), (0.75, r + 12, 90), (1.5, r, 95), (2.0, r + 10, 85), (2.5, r, 105),
                          (3.25, r + 12, 92), (3.5, r + 7, 80)]:
            s.add (1, beat + k, 0.2, key, v)
        if b % 4 == 3:
            s.chord (2, beat + 3.5, 0.4, [ch[0] + 12, ch[2] + 12], 90)
    return s


def piano_and_bass (bpm, seed):
    s = Score ("piano and bass %d, no drums" % bpm, bpm, seed = seed,
               note = "eighth-note piano chords accented on 1 and 3, bass on 1, 2-and, 3, 4, 4-and")
    s.program (0, PIANO); s.program (1, ACOUSTIC_BASS)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [C, F, Am, G])):
        beat = b * 4
        for i in range (8):
            s.chord (0, beat + i * 0.5, 0.4, ch, 92 if i in (0, 4) else 62)
        for k in [0, 1.5, 2, 3, 3.5]:
            s.add (1, beat + k, 0.45, root (ch) - 12 + (7 if k == 3.5 else 0), 100)
    return s


def piano_ballad (bpm, seed):
    s = Score ("solo piano ballad %d, eighth-note left hand" % bpm, bpm, seed = seed, humanise_ms = 6.0,
               note = "sustain pedal, eighth-note left hand, melody in half and quarter notes")
    s.program (0, PIANO)
    bars = bars_for (bpm, 4)
    melody = [[76, 74, 72, 71], [72, 74, 76, 79], [77, 76, 74, 72], [74, 72, 71, 72]]
    for b, ch in enumerate (chords_for (bars, [C, Am, F, G])):
        beat = b * 4
        s.sustain (0, beat, False); s.sustain (0, beat + 0.05, True)
        lh = [root (ch), root (ch) + 7, root (ch) + 12, root (ch) + 16, root (ch) + 19, root (ch) + 16, root (ch) + 12,
              root (ch) + 7]
        for i, k in enumerate (lh):
            s.add (0, beat + i * 0.5, 0.5, k, 60 if i % 4 == 0 else 45)
        m = melody[b % 4]
        for k, key in zip ([0, 1.5, 2, 3], m):
            s.add (0, beat + k, 1.0, key, 78)
    s.sustain (0, bars * 4, False)
    return s


def block_chords (bpm, seed):
    s = Score ("solo piano block chords %d" % bpm, bpm, seed = seed, humanise_ms = 5.0,
               note = "a chord on every beat, bass octave on 1 and 3")
    s.program (0, PIANO)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [C, G, Am, F])):
        beat = b * 4
        for k in range (4):
            s.chord (0, beat + k, 0.9, ch, 80 if k % 2 == 0 else 68)
        for k in [0, 2]:
            s.chord (0, beat + k, 1.9, [root (ch), root (ch) + 12], 85)
    return s


def travis (bpm, seed):
    s = Score ("steel guitar Travis picking %d" % bpm, bpm, seed = seed,
               note = "thumb on the beats (alternating bass), fingers on the and-s")
    s.program (0, STEEL)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [C, Am, F, G])):
        beat = b * 4
        r = root (ch) + 12
        for k, key in enumerate ([r, r + 7, r + 4, r + 7]):
            s.add (0, beat + k, 0.9, key, 92)
        for k, key in zip ([0.5, 1.5, 2.5, 3.5], [ch[2], ch[1], ch[2] + 12, ch[1]]):
            s.add (0, beat + k, 0.5, key, 70)
    return s


def strummed (bpm, seed):
    s = Score ("strummed steel guitar %d" % bpm, bpm, seed = seed,
               note = "eighth-note strums down-down-up-up-down-up, bass note on 1 and 3, a shaker on the eighths")
    s.program (0, STEEL); s.program (1, ACOUSTIC_BASS)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [G, C, [62, 66, 69], C])):
        beat = b * 4
        voicing = [ch[0] - 12, ch[1] - 12, ch[2] - 12, ch[0], ch[1]]
        for i, (pos, down, v) in enumerate ([(0, True, 95), (1, True, 80), (1.5, False, 62), (2.5, False, 66),
                                              (3, True, 84), (3.5, False, 62)]):
            keys = voicing if down else list (reversed (voicing[2:]))
            for j, k in enumerate (keys):
                s.add (0, beat + pos + j * 0.012, 0.45, k, v)
        for k in [0, 2]:
            s.add (1, beat + k, 1.8, root (ch), 88)
        for i in range (8):
            s.add (DRUMS, beat + i * 0.5, 0.1, 70, 50 if i % 2 else 64)  # maracas
    return s


def rock_ballad (bpm, seed):
    s = Score ("rock ballad %d" % bpm, bpm, seed = seed,
               note = "eighth-note clean-guitar arpeggio, kick on 1 and 3-and, snare on 2 and 4, eighth hats, bass on 1 and 3")
    s.program (0, CLEAN); s.program (1, FINGER_BASS); s.program (2, SLOW_STRINGS)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [C, G, Am, F])):
        beat = b * 4
        for k in [0, 2.5]:
            s.add (DRUMS, beat + k, 0.2, KICK, 105)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 100)
        for i in range (8):
            s.add (DRUMS, beat + i * 0.5, 0.1, HAT, 72 if i % 2 == 0 else 56)
        arp = [ch[0] - 12, ch[2] - 12, ch[0], ch[1], ch[2], ch[1], ch[0], ch[2] - 12]
        for i, k in enumerate (arp):
            s.add (0, beat + i * 0.5, 0.5, k, 74)
        for k in [0, 2]:
            s.add (1, beat + k, 1.8, root (ch), 92)
        if b % 8 >= 4:
            s.chord (2, beat, 3.9, ch, 50)
    return s


def nylon_waltz (bpm, seed):
    s = Score ("nylon guitar 3/4 %d" % bpm, bpm, metre = 3, seed = seed,
               note = "3/4: a bass note, then an eighth-note arpeggio")
    s.program (0, NYLON)
    bars = bars_for (bpm, 3)
    for b, ch in enumerate (chords_for (bars, [Am, Dm, E7, Am, F, C, E7, E7])):
        beat = b * 3
        s.add (0, beat, 2.9, root (ch), 95)
        arp = [ch[0], ch[1], ch[2], ch[1], ch[-1] + 12 - 12]
        for i, k in enumerate (arp):
            s.add (0, beat + 0.5 + i * 0.5, 0.5, k, 66)
    return s


def polka (bpm, seed):
    s = Score ("polka %d" % bpm, bpm, metre = 2, seed = seed,
               note = "2/4: tuba and kick on the beats, accordion and snare on the off-beat eighths")
    s.program (0, TUBA); s.program (1, ACCORDION); s.program (2, BRASS)
    bars = bars_for (bpm, 2)
    chords = chords_for (bars, [C, C, G, G, G, G, C, C])
    for b, ch in enumerate (chords):
        beat = b * 2
        for k in range (2):
            s.add (0, beat + k, 0.45, root (ch) - 12 + (0 if k == 0 else 7), 100)
            s.add (DRUMS, beat + k, 0.2, KICK, 100)
            s.chord (1, beat + k + 0.5, 0.3, ch, 82)
            s.add (DRUMS, beat + k + 0.5, 0.2, SNARE, 78)
        if b % 2 == 0:
            s.add (2, beat, 0.9, ch[2] + 12, 80)
    return s


def late_drums (style, bpm, seed):
    s = Score ("%s %d, drums after 8 bars" % (style, bpm), bpm, seed = seed,
               note = "8 bars of guitar and bass alone, then the drums")
    bars = bars_for (bpm, 4)
    if style == "rock":
        s.program (0, OVERDRIVE); s.program (1, FINGER_BASS)
        for b, ch in enumerate (chords_for (bars, [[52, 59, 64], [55, 62, 67], [57, 64, 69], [50, 57, 62]])):
            beat = b * 4
            for i in range (8):
                s.chord (0, beat + i * 0.5, 0.4, ch, 90 if i % 2 == 0 else 74)
                s.add (1, beat + i * 0.5, 0.4, ch[0] - 12, 96)
            if b >= 8:
                rock_drums (s, beat)
                if b == 8:
                    band_intro_marker (s, beat)
    else:
        s.program (0, MUTED); s.program (1, SLAP_BASS)
        for b, ch in enumerate (chords_for (bars, [[64, 67, 71, 74], [62, 65, 69, 72]])):
            beat = b * 4
            for i in range (16):
                s.chord (0, beat + i * 0.25, 0.12, ch, 88 if i in (2, 6, 10, 13) else 52)
            r = root (ch) - 12
            for k, key in [(0, r), (0.75, r + 12), (1.5, r), (2.5, r), (3.25, r + 12)]:
                s.add (1, beat + k, 0.2, key, 105)
            if b >= 8:
                funk_drums (s, beat, b)
    return s


def funk_drums_only (bpm, seed):
    s = Score ("drum-only funk groove %d" % bpm, bpm, seed = seed, note = "sixteenth hats, ghost notes")
    bars = bars_for (bpm, 4)
    for b in range (bars):
        funk_drums (s, b * 4, seed + b // 4)
    return s


def ska (bpm, seed):
    s = Score ("ska band %d" % bpm, bpm, seed = seed,
               note = "kick 1 and 3, snare 2 and 4, clean-guitar skank and open hi-hat on every off-beat, walking bass")
    s.program (0, CLEAN); s.program (1, FINGER_BASS); s.program (2, ORGAN); s.program (3, TROMBONE)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [C, Am, Dm, G])):
        beat = b * 4
        for k in [0, 2]:
            s.add (DRUMS, beat + k, 0.2, KICK, 100)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 96)
        for k in range (4):
            s.chord (0, beat + k + 0.5, 0.15, [x + 12 for x in ch], 100)
            s.chord (2, beat + k + 0.5, 0.15, ch, 70)
            s.add (DRUMS, beat + k + 0.5, 0.25, OPEN_HAT, 100)
        r = root (ch) - 12
        for k, step in enumerate ([0, 4, 7, 9]):
            s.add (1, beat + k, 0.9, r + step, 95)
        if b % 8 == 7:
            s.add (3, beat, 2.0, ch[0] - 12, 90)
    return s


def three_beat_phrase (bpm, kick, seed):
    s = Score ("arpeggio with a 3-beat phrase over 4/4 %d%s" % (bpm, ", soft kick" if kick else ""), bpm, seed = seed,
               humanise_ms = 1.0, note = "sixteenth arpeggio whose figure repeats every 3 beats, pad chord per bar")
    s.program (0, SAW_LEAD); s.program (1, WARM_PAD); s.program (2, FINGER_BASS)
    bars = bars_for (bpm, 4)
    figure = [0, 7, 12, 16, 19, 16, 12, 7, 24, 19, 16, 12]  # 12 sixteenths: 3 beats
    for b, ch in enumerate (chords_for (bars, [Am, F, C, G])):
        beat = b * 4
        s.chord (1, beat, 4.0, [k - 12 for k in ch], 70)
        s.add (2, beat, 1.9, root (ch) - 12, 85)
        s.add (2, beat + 2, 1.9, root (ch) - 12, 75)
        if kick:
            for k in range (4):
                s.add (DRUMS, beat + k, 0.2, KICK, 70)
    for i in range (bars * 16):
        step = figure[i % 12]
        s.add (0, i * 0.25, 0.22, 57 + step, 85 if i % 12 == 0 else 60)
    return s


def ostinato (bpm, seed, low = "half notes"):
    s = Score ("orchestral ostinato %d, figure of two-thirds of a bar, low strings in %s" % (bpm, low), bpm, seed = seed,
               humanise_ms = 3.0,
               note = "string ostinato in eighth-note triplets whose figure repeats every 8 (two-thirds of a bar); "
                      "low strings and timpani in " + low)
    s.program (0, STRINGS); s.program (1, CELLO); s.program (2, TIMPANI); s.program (3, BRASS)
    bars = bars_for (bpm, 4, 75.0)
    figure = [0, 3, 7, 12, 7, 3, 10, 7]
    for i in range (bars * 12):
        s.add (0, i / 3.0, 0.3, 62 + figure[i % 8], 92 if i % 8 == 0 else 66)
    for b, ch in enumerate (chords_for (bars, [Dm, Dm, Bb, Bb, F, F, [64, 69, 73], [64, 69, 73]])):
        beat = b * 4
        for k in ([0, 2] if low == "half notes" else [0, 1, 2, 3]):
            s.add (1, beat + k, 1.8 if low == "half notes" else 0.9, root (ch) - 12, 80 if k % 2 == 0 else 68)
            s.add (2, beat + k, 0.5, root (ch) - 12, 75 if k % 2 == 0 else 60)
        if b % 4 == 0 and b >= 8:
            s.chord (3, beat, 3.5, ch, 70)
    return s


# --- Songs for the tempo chip: pulse-less stretches, wandering beats, and
# real changes that must still cut.

def band_bar (s, beat, ch, drums = True):
    if drums:
        rock_drums (s, beat)
    s.chord (0, beat, 1.9, ch, 72); s.chord (0, beat + 2, 1.9, ch, 66)
    for k in [0, 1.5, 2, 3]:
        s.add (1, beat + k, 0.45, root (ch) - 12, 95)


def pads_between_drums (bpm, seed):
    s = Score ("a minute of pads between two drum parts %d" % bpm, bpm, seed = seed,
               note = "band with drums, then a minute of pads and swells without onsets, then the band again")
    s.program (0, EPIANO); s.program (1, FINGER_BASS); s.program (2, BOWED_PAD); s.program (3, SLOW_STRINGS)
    drum_bars, pad_bars = bars_for (bpm, 4, 30.0), bars_for (bpm, 4, 60.0)
    progression = [C, Am, F, G]
    b = 0
    for _ in range (drum_bars):
        band_bar (s, b * 4, progression[b % 4]); b += 1
    for i in range (pad_bars // 2):
        ch = progression[i % 4]
        s.chord (2, b * 4 + s.rng.uniform (0.0, 1.5), 7.5, ch, 70)
        s.chord (3, b * 4 + s.rng.uniform (1.0, 3.0), 6.0, [k + 12 for k in ch], 55)
        b += 2
    band_intro_marker (s, b * 4)
    for _ in range (drum_bars):
        band_bar (s, b * 4, progression[b % 4]); b += 1
    return s


def free_notes_between_drums (bpm, seed, harp = True):
    s = Score ("a minute without a pulse between two drum parts %d" % bpm, bpm, seed = seed,
               note = "band with drums, then a minute of swelling strings and %s notes at free times, then the band again"
                      % ("harp" if harp else "piano"))
    s.program (0, EPIANO); s.program (1, FINGER_BASS); s.program (2, SLOW_STRINGS); s.program (3, 46 if harp else PIANO)
    drum_bars = bars_for (bpm, 4, 30.0)
    progression = [C, Am, F, G]
    b = 0
    for _ in range (drum_bars):
        band_bar (s, b * 4, progression[b % 4]); b += 1
    start, seconds = b * 4, 60.0
    t, chord = 0.0, 0
    while t < seconds:
        # Swells that start anywhere, and notes a Poisson process places.
        if s.rng.random() < 0.12:
            chord = (chord + 1) % 4
            s.chord (2, start + t * bpm / 60.0, s.rng.uniform (3.0, 8.0), progression[chord], s.rng.randint (45, 70))
        s.add (3, start + t * bpm / 60.0, 0.8, s.rng.choice (progression[chord]) + s.rng.choice ([0, 12, 24]),
               s.rng.randint (40, 85), exact = True)
        t += s.rng.expovariate (2.2)
    b += int (round (seconds * bpm / 60.0 / 4))
    band_intro_marker (s, b * 4)
    for _ in range (drum_bars):
        band_bar (s, b * 4, progression[b % 4]); b += 1
    return s


def drumless_bridge (bpm, seed):
    s = Score ("band with a drum-less bridge %d" % bpm, bpm, seed = seed,
               note = "verse with drums, 16 bars of held strings and soft piano without drums, then drums again")
    s.program (0, EPIANO); s.program (1, FINGER_BASS); s.program (2, SLOW_STRINGS); s.program (3, PIANO)
    progression = [C, Am, F, G]
    bars = bars_for (bpm, 4, 90.0)
    bridge = range (bars // 2 - 8, bars // 2 + 8)
    for b in range (bars):
        ch = progression[b % 4]
        if b in bridge:
            s.chord (2, b * 4, 3.9, ch, 60)
            s.add (3, b * 4 + s.rng.choice ([0, 1.5, 2.5]), 2.0, ch[2] + 12, 40)
        else:
            band_bar (s, b * 4, ch)
    return s


def wandering_soft_stretch (bpm, seed):
    s = Score ("steady %d, beats wander 3 %% over 30 s of soft music" % bpm, bpm, seed = seed,
               note = "band at one tempo; 30 s of soft piano and pads in the middle whose played beats wander +-3 %")
    s.program (0, EPIANO); s.program (1, FINGER_BASS); s.program (2, WARM_PAD); s.program (3, PIANO)
    progression = [C, Am, F, G]
    drum_bars, soft_bars = bars_for (bpm, 4, 30.0), bars_for (bpm, 4, 30.0)
    b = 0
    for _ in range (drum_bars):
        band_bar (s, b * 4, progression[b % 4]); b += 1
    start = b * 4
    for i in range (soft_bars * 4):
        # One tempo event a beat: a slow wave of +-3 % around the song's tempo.
        s.tempo_at (start + i, bpm * (1.0 + 0.03 * math.sin (2.0 * math.pi * i / (soft_bars * 2))))
    for _ in range (soft_bars):
        ch = progression[b % 4]
        s.chord (2, b * 4, 4.0, ch, 55)
        for k in [0, 2]:
            s.add (3, b * 4 + k, 1.5, ch[k % 3] + 12, 45)
        b += 1
    s.tempo_at (b * 4, bpm)
    for _ in range (drum_bars):
        band_bar (s, b * 4, progression[b % 4]); b += 1
    return s


def tempo_step (bpm, after, seed):
    s = Score ("band, a real step %d to %d" % (bpm, after), bpm, seed = seed, note = "45 s at one tempo, 45 s at the other")
    s.steady = False
    s.program (0, EPIANO); s.program (1, FINGER_BASS)
    progression = [C, Am, F, G]
    first, second = bars_for (bpm, 4, 45.0), bars_for (after, 4, 45.0)
    for b in range (first + second):
        if b == first:
            s.tempo_at (b * 4, after)
        band_bar (s, b * 4, progression[b % 4])
    return s


def intro_outro (body, edge, seed):
    s = Score ("%d intro and outro around a %d body" % (edge, body), edge, seed = seed,
               note = "16 bars at the intro's tempo, the body, 16 bars at the intro's tempo again")
    s.steady = False
    s.program (0, EPIANO); s.program (1, FINGER_BASS)
    progression = [C, Am, F, G]
    body_bars = bars_for (body, 4, 60.0)
    for b in range (16 + body_bars + 16):
        if b == 16:
            s.tempo_at (b * 4, body)
        if b == 16 + body_bars:
            s.tempo_at (b * 4, edge)
        band_bar (s, b * 4, progression[b % 4])
    return s


# --- Styles whose pulse lies elsewhere than a pop band's: marches, bebop, a
# slow 12/8 blues, drum-and-bass and metal (a half-time feel over a fast
# beat), electronic tracks, funk and ska whose accents fall on the and-s,
# plain rock and R&B grooves, and a song in 5/4.

def march (bpm, seed, stately = False):
    s = Score ("march %d%s" % (bpm, ", stately, concert drums" if stately else ""), bpm, seed = seed,
               note = ("bass drum and cymbal on 1 and 3, concert snare in dotted rhythms with a roll every 4 bars, "
                       "tuba on 1 and 3, horns on 2 and 4, trumpets and trombones in half and quarter notes") if stately else
                      ("bass drum on every beat, cymbal on 1 and 3, snare cadence in eighths and sixteenths with a roll "
                       "every 4 bars, tuba on 1 and 3, horns on 2 and 4, trumpet tune in dotted eighths and quarters"))
    s.program (0, TUBA); s.program (1, FRENCH_HORN); s.program (2, TRUMPET); s.program (3, TROMBONE)
    if stately:
        s.program (DRUMS, ORCHESTRA_KIT)
    bars = bars_for (bpm, 4)
    snare = [(0, 100), (0.75, 70), (1, 92), (2, 100), (2.75, 70), (3, 92)] if stately else \
            [(0, 105), (0.5, 60), (0.75, 70), (1, 98), (1.5, 60), (2, 105), (2.25, 58), (2.5, 75), (2.75, 58), (3, 98),
             (3.5, 80)]
    tune = [(0, 1.5), (1.5, 0.5), (2, 2.0)] if stately else [(0, 0.75), (0.75, 0.25), (1, 1.0), (2, 0.5), (2.5, 0.5), (3, 1.0)]
    for b, ch in enumerate (chords_for (bars, [C, G, C, F, C, G, C, C])):
        beat = b * 4
        for k in ([0, 2] if stately else [0, 1, 2, 3]):
            s.add (DRUMS, beat + k, 0.3, KICK, 112 if k % 2 == 0 else 92)
        for k in ([0] if stately else [0, 2]):
            s.add (DRUMS, beat + k, 0.5, CRASH, 96 if b % 8 == 0 and k == 0 else 62)
        roll = b % 4 == 3
        for k, v in snare:
            if not (roll and k >= 3):
                s.add (DRUMS, beat + k, 0.1, SNARE, v)
        if roll:  # a roll of 32nds into the next bar, growing louder
            for i in range (8):
                s.add (DRUMS, beat + 3 + i * 0.125, 0.1, SNARE, 55 + 6 * i)
        for k in [0, 2]:
            s.add (0, beat + k, 0.9, root (ch) + (0 if k == 0 else 7), 100)
        for k in [1, 3]:
            s.chord (1, beat + k, 0.45, [x - 12 for x in ch], 78)
        tones = [ch[0] + 12, ch[1] + 12, ch[2] + 12, ch[1] + 12, ch[0] + 12, ch[2]]
        for i, (k, d) in enumerate (tune):
            s.add (2, beat + k, d * 0.9, tones[(i + b) % len (tones)], 92 if k in (0, 2) else 80)
        if stately:
            s.chord (3, beat, 1.9, [ch[0] - 12, ch[2] - 12], 80)
            s.chord (3, beat + 2, 1.9, [ch[1] - 12, ch[2] - 12], 74)
    return s


def bebop (bpm, seed, loose = False):
    s = Score ("bebop %d%s" % (bpm, ", loose, hard swing" if loose else ""), bpm, seed = seed,
               humanise_ms = 10.0 if loose else 5.0,
               note = "jazz kit: ride ding, ding-a-ding with the and-s swung, hi-hat foot on 2 and 4, feathered kick; walking "
                      "bass in quarters, piano comping off the beat, alto sax head in swung eighths")
    s.program (DRUMS, JAZZ_KIT); s.program (0, ACOUSTIC_BASS); s.program (1, PIANO); s.program (2, ALTO_SAX)
    swing = 0.67 if loose else 0.6   # fast bebop mostly swings lightly: the and at 0.6 of the beat
    bars = bars_for (bpm, 4)
    Cm7, F7, Bb6, G7 = [60, 63, 67, 70], [57, 60, 63, 65], [58, 62, 65, 67], [59, 62, 65, 67]
    scale = [58, 60, 62, 63, 65, 67, 69, 70, 72, 74, 75, 77, 79]
    note = 6
    for b, ch in enumerate (chords_for (bars, [Bb6, G7, Cm7, F7])):
        beat = b * 4
        for k, v in [(0, 82), (1, 86), (1 + swing, 62), (2, 82), (3, 86), (3 + swing, 62)]:
            s.add (DRUMS, beat + k, 0.3, RIDE, v - 20 if loose else v)
        if loose and s.rng.random() < 0.3:  # a bomb: the bass drum on an and
            s.add (DRUMS, beat + s.rng.choice ([1, 2, 3]) + swing, 0.2, KICK, 105)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.1, PEDAL_HAT, 72)
        for k in range (4):
            s.add (DRUMS, beat + k, 0.2, KICK, 38)
        for _ in range (2):  # snare comping
            s.add (DRUMS, beat + s.rng.choice ([0, 1, 2, 3]) + swing, 0.1, SNARE, s.rng.randint (40, 70))
        # Walking bass: root, two chord tones, a step into the next bar's root.
        r = ch[0] - 24
        for k, key in enumerate ([r, r + s.rng.choice ([3, 4]), r + 7, r + s.rng.choice ([10, 11, 6])]):
            s.add (0, beat + k, 0.9, key, 100 if k == 0 else 92)
        for k in s.rng.sample ([swing, 1 + swing, 2 + swing, 3 + swing, 1.0, 2.0], 2):
            s.chord (1, beat + k, 0.35, ch, s.rng.randint (60, 78))
        # The head: swung eighths with a rest every fourth bar, the and-s accented.
        if b % 4 != 3:
            for k in range (4):
                for off, v in [(0, 72), (swing, 88)]:
                    note = max (0, min (len (scale) - 1, note + s.rng.choice ([-2, -1, -1, 1, 1, 2])))
                    s.add (2, beat + k + off, 0.3, scale[note], v + (12 if loose and off else 0))
    return s


def slow_blues (bpm, seed):
    s = Score ("slow blues 12/8 %d, dotted-quarter beat" % bpm, bpm, seed = seed, humanise_ms = 6.0,
               note = "12/8: the beat counted (the tempo) is the dotted quarter, four to the bar, three eighths each; "
                      "triplet hats and piano, kick on 1 and 3, snare on 2 and 4, shuffle bass, organ, guitar fills")
    s.program (0, PIANO); s.program (1, FINGER_BASS); s.program (2, ORGAN); s.program (3, OVERDRIVE)
    A7, D7, E7b = [57, 61, 64, 67], [62, 66, 69, 72], [52, 56, 59, 62]
    bars = bars_for (bpm, 4)
    blues_scale = [57, 60, 62, 63, 64, 67, 69, 72, 74, 76]
    for b, ch in enumerate (chords_for (bars, [A7, D7, A7, A7, D7, D7, A7, A7, E7b, D7, A7, E7b])):
        beat = b * 4
        for i in range (12):
            s.add (DRUMS, beat + i / 3.0, 0.1, HAT, 74 if i % 3 == 0 else 50)
            s.chord (0, beat + i / 3.0, 0.3, [x + 12 for x in ch[1:]], 64 if i % 3 == 0 else 48)
        for k in [0, 2]:
            s.add (DRUMS, beat + k, 0.3, KICK, 105)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.3, SNARE, 100)
        r = root (ch)
        for k, step in enumerate ([0, 4, 7, 9]):
            s.add (1, beat + k, 0.6, r + step, 96)
            s.add (1, beat + k + 2.0 / 3.0, 0.3, r + step, 74)
        s.chord (2, beat, 3.9, [x - 12 for x in ch], 52)
        if b % 2 == 1:  # a guitar fill in the bar's second half
            for i in range (6 + s.rng.randint (0, 3)):
                s.add (3, beat + 2 + i / 3.0, 0.3, s.rng.choice (blues_scale) + 12, 82)
    return s


def drum_and_bass (bpm, seed, variant = 0):
    s = Score ("drum and bass %d" % bpm, bpm, seed = seed,
               note = "two-step: kick on 1 and the and of 3%s, snare on 2 and 4 of the fast beat (a half-time feel), "
                      "eighth hats with soft sixteenths, ride, sub bass on the kicks, pad chords"
                      % (" (1, the and of 2 and the and of 3 every other bar)" if variant else ""))
    s.program (0, SYNTH_BASS); s.program (1, POLY_PAD)
    if variant:
        s.program (DRUMS, POWER_KIT)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [Am, Am, F, G])):
        beat = b * 4
        kicks = [0, 1.5, 2.5] if variant and b % 2 == 1 else [0, 2.5]
        for k in kicks:
            s.add (DRUMS, beat + k, 0.2, KICK, 115)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 115)
        for k in [1.75, 3.75]:
            s.add (DRUMS, beat + k, 0.1, SNARE, 40)  # ghost notes
        for i in range (16):
            s.add (DRUMS, beat + i * 0.25, 0.1, HAT, 78 if i % 2 == 0 else 42)
        for k in range (4):
            s.add (DRUMS, beat + k, 0.2, RIDE, 50)
        for i, k in enumerate (kicks):
            end = kicks[i + 1] if i + 1 < len (kicks) else 4.0
            s.add (0, beat + k, (end - k) * 0.9, root (ch) - 12, 105)
        if b % 2 == 0:
            s.chord (1, beat, 7.8, ch, 58)
    return s


def metal (bpm, seed, feet):
    s = Score ("metal %d, double kick in %s" % (bpm, feet), bpm, seed = seed, humanise_ms = 3.0,
               note = "power kit: double kick in %s, snare on 2 and 4, china on the beats, crash every 4 bars; distorted "
                      "guitar power chords (palm-muted eighths, accents on 1 and the and of 2), bass doubling the guitar"
                      % feet)
    s.program (DRUMS, POWER_KIT); s.program (0, DISTORTION); s.program (1, DISTORTION); s.program (2, FINGER_BASS)
    bars = bars_for (bpm, 4)
    kicks = {"sixteenths": [i * 0.25 for i in range (16)], "eighths": [i * 0.5 for i in range (8)],
             "gallops": [k + o for k in range (4) for o in (0, 0.5, 0.75)]}[feet]
    for b, r in enumerate (chords_for (bars, [40, 40, 43, 45, 40, 40, 46, 45])):
        beat = b * 4
        for k in kicks:
            s.add (DRUMS, beat + k, 0.1, KICK, 108 if k == int (k) else 92)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 118)
        for k in range (4):
            s.add (DRUMS, beat + k, 0.2, 52, 70)  # china
        if b % 4 == 0:
            s.add (DRUMS, beat, 1.0, CRASH, 110)
        for i in range (8):
            accent = i in (0, 3)
            keys = [r, r + 7, r + 12] if accent else [r, r + 7]
            s.chord (0, beat + i * 0.5, 0.9 if accent else 0.3, keys, 112 if accent else 84)
            s.add (2, beat + i * 0.5, 0.4, r - 12, 100)
        if b % 8 >= 4:  # a second guitar holding the chord an octave up
            s.chord (1, beat, 3.9, [r + 12, r + 19], 70)
    return s


def electronic (bpm, seed, bass = "off-beat"):
    s = Score ("electronic track %d, %s bass" % (bpm, bass), bpm, seed = seed, humanise_ms = 0.0,
               note = "TR-808 kit, a kick on every beat, open hat on every off-beat, clap on 2 and 4, synth bass (%s), "
                      "pad chords; 8 bars of kick and hats, the full groove, 8 bars of pad and arpeggio alone, the full "
                      "groove, 4 bars of kick and hats" % ("on the off-beats" if bass == "off-beat" else "three sixteenths after every kick"))
    s.program (DRUMS, TR808_KIT); s.program (0, SYNTH_BASS); s.program (1, POLY_PAD); s.program (2, SQUARE_LEAD)
    bars = bars_for (bpm, 4)
    breakdown = range (24, 32)
    for b, ch in enumerate (chords_for (bars, [Am, Am, F, G] if bpm >= 135 else [Dm, Dm, Bb, C])):
        beat = b * 4
        intro, outro = b < 8, b >= bars - 4
        if b not in breakdown:
            for k in range (4):
                s.add (DRUMS, beat + k, 0.2, KICK, 118)
                s.add (DRUMS, beat + k + 0.5, 0.2, OPEN_HAT, 112)
                if not intro and not outro:
                    s.add (DRUMS, beat + k + 0.25, 0.1, HAT, 45)
                    s.add (DRUMS, beat + k + 0.75, 0.1, HAT, 45)
            if not intro and not outro:
                for k in [1, 3]:
                    s.add (DRUMS, beat + k, 0.2, CLAP, 84)
                for k in range (4):
                    for o in ([0.5] if bass == "off-beat" else [0.25, 0.5, 0.75]):
                        s.add (0, beat + k + o, 0.2, root (ch) - 12, 100)
        if not intro and not outro:
            s.chord (1, beat, 3.95, ch, 62)
        if b in breakdown or b >= breakdown.stop + 8:
            arp = [ch[0], ch[1], ch[2], ch[0] + 12]
            for i in range (16):
                s.add (2, beat + i * 0.25, 0.2, arp[i % 4] + 12, 60 if i % 4 else 72)
    return s


def funk_on_the_ands (bpm, seed):
    s = Score ("funk band, slap bass and guitar on the and-s %d" % bpm, bpm, seed = seed,
               note = "kick on 1 and the and of 3, snare on 2 and 4, soft sixteenth hats; slap bass thumb on 1, popped "
                      "octaves on every and; muted sixteenth guitar accented on the and-s; brass on the and of 4")
    s.program (0, MUTED); s.program (1, SLAP_BASS); s.program (2, BRASS)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [[64, 67, 71, 74], [64, 67, 71, 74], [69, 72, 76, 79], [67, 71, 74, 77]])):
        beat = b * 4
        for k in [0, 2.5]:
            s.add (DRUMS, beat + k, 0.2, KICK, 100)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 100)
        for i in range (16):
            s.add (DRUMS, beat + i * 0.25, 0.1, HAT, 58 if i % 2 == 0 else 44)
        r = root (ch) - 12
        s.add (1, beat, 0.3, r, 100)
        for k in range (4):
            s.add (1, beat + k + 0.5, 0.2, r + 12, 120)
        for k in [1.25, 2.75]:
            s.add (1, beat + k, 0.1, r, 60)  # thumb ghost notes
        for i in range (16):
            on_and = i % 4 == 2
            s.chord (0, beat + i * 0.25, 0.2 if on_and else 0.1, ch, 112 if on_and else 40)
        if b % 2 == 1:
            s.chord (2, beat + 3.5, 0.4, [ch[0] + 12, ch[2] + 12], 100)
    return s


def ska_horns (bpm, seed):
    s = Score ("ska band with horns %d" % bpm, bpm, seed = seed,
               note = "kick on 1 and 3, snare on 2 and 4, eighth hats accented on the off-beats; clean-guitar skank on "
                      "every off-beat, walking bass in quarters, trumpet, tenor sax and trombone in four-bar phrases")
    s.program (0, CLEAN); s.program (1, FINGER_BASS); s.program (2, TRUMPET); s.program (3, TENOR_SAX); s.program (4, TROMBONE)
    bars = bars_for (bpm, 4)
    D = [62, 66, 69]
    line = [(0, 1.0, 0), (1, 0.5, 2), (1.5, 1.0, 4), (2.5, 0.5, 2), (3, 1.0, 1)]
    scale = [67, 69, 71, 72, 74, 76, 78, 79]
    for b, ch in enumerate (chords_for (bars, [G, Em, C, D])):
        beat = b * 4
        for k in [0, 2]:
            s.add (DRUMS, beat + k, 0.2, KICK, 104)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 100)
        for i in range (8):
            s.add (DRUMS, beat + i * 0.5, 0.1, HAT, 80 if i % 2 else 56)
        for k in range (4):
            s.chord (0, beat + k + 0.5, 0.15, [x + 12 for x in ch], 96)
        r = root (ch)
        for k, step in enumerate ([0, 4, 7, s.rng.choice ([9, 5, 11])]):
            s.add (1, beat + k, 0.8, r + step, 96)
        if (b // 4) % 2 == 1:  # a horn phrase every other four bars
            start = s.rng.randint (0, 3)
            for k, d, step in line:
                key = scale[(start + step) % len (scale)]
                s.add (2, beat + k, d * 0.9, key, 88)
                s.add (3, beat + k, d * 0.9, key - 4, 80)
                s.add (4, beat + k, d * 0.9, key - 12, 80)
    return s


def rock_groove (bpm, seed, even = False):
    s = Score ("rock groove %d%s" % (bpm, ", even eighths" if even else ""), bpm, seed = seed,
               note = "kick on 1 and 3 (and the and of 3 every other bar), snare on 2 and 4, eighth hats; overdriven "
                      "guitar chords in eighths, bass in eighths on the root")
    s.program (0, OVERDRIVE); s.program (1, FINGER_BASS)
    bars = bars_for (bpm, 4)
    for b, ch in enumerate (chords_for (bars, [[52, 59, 64], [52, 59, 64], [57, 64, 69], [55, 62, 67]])):
        beat = b * 4
        for k in ([0, 2, 2.5] if b % 2 else [0, 2]):
            s.add (DRUMS, beat + k, 0.2, KICK, 110)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 110)
        for i in range (8):
            s.add (DRUMS, beat + i * 0.5, 0.1, OPEN_HAT if even and i == 7 else HAT, 84 if i % 2 == 0 or even else 66)
        if b % 8 == 0:
            s.add (DRUMS, beat, 1.0, CRASH, 96)
        for i in range (8):
            s.chord (0, beat + i * 0.5, 0.45, ch, 92 if i % 2 == 0 or even else 76)
            s.add (1, beat + i * 0.5, 0.45, ch[0] - 12, 96)
    return s


def rnb_groove (bpm, seed, swing = 0.5):
    s = Score ("R&B groove %d%s" % (bpm, ", swung sixteenths" if swing > 0.5 else ""), bpm, seed = seed, humanise_ms = 5.0,
               note = "kick on 1, the a of 1 and the and of 3, snare and clap on 2 and 4, sixteenth hats; e-piano "
                      "seventh chords held from 1 with a stab on the and of 2, finger bass syncopated with the kick")
    s.program (0, EPIANO); s.program (1, FINGER_BASS); s.program (2, WARM_PAD)
    Dm9, G13, Cmaj9, Am9 = [62, 65, 69, 72, 76], [65, 69, 71, 76], [64, 67, 71, 74], [60, 64, 67, 71]
    bars = bars_for (bpm, 4)
    for b, (ch, r) in enumerate (chords_for (bars, [(Dm9, 38), (G13, 43), (Cmaj9, 36), (Am9, 45)])):
        beat = b * 4
        for k in [0, 0.75, 2.5]:
            s.add (DRUMS, beat + k, 0.2, KICK, 108)
        for k in [1, 3]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 98)
            s.add (DRUMS, beat + k, 0.2, CLAP, 80)
        for i in range (16):  # swing: the second sixteenth of each eighth comes late
            s.add (DRUMS, beat + (i // 2) * 0.5 + (i % 2) * 0.5 * swing, 0.1, HAT, 66 if i % 2 == 0 else 42)
        if swing > 0.5:
            for k in [1.5 + 0.5 * swing, 3.5 + 0.5 * swing]:
                s.add (DRUMS, beat + k, 0.1, SNARE, 40)  # ghost notes
        s.chord (0, beat, 1.4, ch, 70)
        s.chord (0, beat + 1.5, 0.4, ch, 76)
        s.chord (0, beat + 2, 1.9, ch, 60)
        for k, d, step in [(0, 0.6, 0), (0.75, 0.2, 0), (1.5, 0.4, 12), (2.5, 0.9, 7), (3.5, 0.4, 10)]:
            s.add (1, beat + k, d, r + step, 98)
        if b % 4 == 0:
            s.chord (2, beat, 15.8, [x - 12 for x in ch[:3]], 45)
    return s


def five_four (bpm, seed):
    s = Score ("5/4 band %d" % bpm, bpm, metre = 5, seed = seed,
               note = "5/4 in 3+2: kick on 1 and 4, snare on 3 and 5, eighth ride; piano chords on 1, the and of 2 and 4, "
                      "bass on every beat")
    s.program (0, PIANO); s.program (1, ACOUSTIC_BASS); s.program (2, TENOR_SAX)
    bars = bars_for (bpm, 5)
    Ebm, Bbm = [63, 66, 70], [58, 61, 65]
    for b, ch in enumerate (chords_for (bars, [Ebm, Bbm])):
        beat = b * 5
        for k in [0, 3]:
            s.add (DRUMS, beat + k, 0.2, KICK, 108)
        for k in [2, 4]:
            s.add (DRUMS, beat + k, 0.2, SNARE, 100)
        for i in range (10):
            s.add (DRUMS, beat + i * 0.5, 0.2, RIDE, 78 if i % 2 == 0 else 56)
        for k in [0, 1.5, 3]:
            s.chord (0, beat + k, 0.7, ch, 86 if k != 1.5 else 74)
        r = root (ch)
        for k, step in enumerate ([0, 7, 12, 7, 10]):
            s.add (1, beat + k, 0.9, r + step, 98 if k in (0, 3) else 84)
        if b % 4 >= 2:
            for k, d, step in [(0, 1.5, 7), (1.5, 1.5, 10), (3, 2.0, 12)]:
                s.add (2, beat + k, d * 0.9, ch[0] + step, 84)
    return s


def street_march (bpm, seed):
    s = Score ("march %d, street band, trio without drums" % bpm, bpm, seed = seed, humanise_ms = 10.0,
               note = "a band on the march, loosely together: bass drum and cymbal on 1 and 3, snare in sixteenths with "
                      "accents off the beat and a roll-off every 4 bars, brass tune in dotted rhythms, tuba on 1 and 3; "
                      "a 16-bar trio of legato brass without drums in the middle")
    s.program (0, TUBA); s.program (1, FRENCH_HORN); s.program (2, TRUMPET); s.program (3, TROMBONE)
    bars = bars_for (bpm, 4)
    trio = range (bars // 2 - 8, bars // 2 + 8)
    snare = [(0, 100), (0.25, 50), (0.5, 82), (0.75, 50), (1, 62), (1.25, 90), (1.5, 55), (1.75, 70), (2, 100), (2.5, 82),
             (2.75, 50), (3, 62), (3.25, 90), (3.5, 55), (3.75, 70)]
    tune = [(0, 0.75), (0.75, 0.25), (1, 0.75), (1.75, 0.25), (2, 1.5), (3.5, 0.5)]
    for b, ch in enumerate (chords_for (bars, [F, C, F, Bb, F, C, F, F])):
        beat = b * 4
        r = root (ch) if root (ch) < 40 else root (ch) - 12
        tones = [ch[2] + 12, ch[1] + 12, ch[0] + 12, ch[2], ch[1] + 12, ch[0] + 12]
        if b in trio:
            s.chord (3, beat, 3.9, [ch[0] - 12, ch[1] - 12], 62)
            s.add (1, beat, 1.9, ch[2], 60); s.add (1, beat + 2, 1.9, ch[1], 56)
            s.add (0, beat, 3.8, r, 70)
            continue
        for k in [0, 2]:
            s.add (DRUMS, beat + k, 0.3, KICK, 108)
            s.add (DRUMS, beat + k, 0.5, CRASH, 70)
        roll = b % 4 == 3
        for k, v in snare:
            if not (roll and k >= 2):
                s.add (DRUMS, beat + k, 0.1, SNARE, v)
        if roll:
            for i in range (16):
                s.add (DRUMS, beat + 2 + i * 0.125, 0.1, SNARE, 50 + 4 * i)
        for k in [0, 2]:
            s.add (0, beat + k, 0.9, r + (0 if k == 0 else 7), 100)
        for k in [1, 3]:
            s.chord (1, beat + k, 0.45, [x - 12 for x in ch], 74)
        for i, (k, d) in enumerate (tune):
            s.add (2, beat + k, d * 0.95, tones[(i + b) % len (tones)], 96 if k in (0, 2) else 84)
            s.add (3, beat + k, d * 0.95, tones[(i + b) % len (tones)] - 16, 80)
    return s


def producer_track (bpm, seed):
    s = Score ("electronic track %d, producer's arrangement" % bpm, bpm, seed = seed, humanise_ms = 0.0,
               note = "16 bars of pumping pads (the pad's level ducks on every beat) and a sixteenth arpeggio, 16 bars "
                      "of four-on-the-floor kick and off-beat open hat, an 8-bar build-up with a snare roll "
                      "(quarters, eighths, sixteenths), the drop (kick, clap on 2 and 4, off-beat bass, pads), 16 bars "
                      "of breakdown (pads and arpeggio), the drop again")
    s.program (DRUMS, TR808_KIT); s.program (0, SYNTH_BASS); s.program (1, POLY_PAD); s.program (2, SQUARE_LEAD)
    sections = [("intro", 16), ("groove", 16), ("build", 8), ("drop", 16), ("breakdown", 16), ("drop", 16)]
    b = 0
    progression = [Am, F, C, G]
    for section, n in sections:
        for i in range (n):
            if b * 4 * 60.0 / bpm > 80.0 + 8.0:
                break
            ch = progression[(b // 2) % 4]
            beat = b * 4
            pads = section in ("intro", "drop", "breakdown", "build")
            if pads:
                s.chord (1, beat, 3.95, ch, 80)
                for k in range (4):  # the pad ducks under each kick and swells back: a sidechained pad
                    for j, level in enumerate ([30, 70, 100, 120]):
                        s.controls.append ((int (round ((beat + k + j * 0.25) * PPQ)), 1, 11, level))
            if section in ("intro", "breakdown", "build"):
                arp = [ch[0], ch[1], ch[2], ch[0] + 12]
                for j in range (16):
                    s.add (2, beat + j * 0.25, 0.2, arp[j % 4] + 12, 58 if j % 4 else 68)
            if section in ("groove", "drop", "build"):
                for k in range (4):
                    s.add (DRUMS, beat + k, 0.2, KICK, 118)
                    s.add (DRUMS, beat + k + 0.5, 0.2, OPEN_HAT, 112)
            if section == "build":
                step = [1.0, 1.0, 0.5, 0.5, 0.25, 0.25, 0.25, 0.125][i]
                for j in range (int (4 / step)):
                    s.add (DRUMS, beat + j * step, 0.1, SNARE, 60 + 6 * i)
            if section == "drop":
                for k in [1, 3]:
                    s.add (DRUMS, beat + k, 0.2, CLAP, 84)
                for k in range (4):
                    s.add (0, beat + k + 0.5, 0.2, root (ch) - 12, 100)
            b += 1
    return s


def drums_alone (s):
    """The drums of a band's score as the band played them: the same notes,
    the other parts left out."""
    s.name += ", drums only"
    s.note = "the drums alone of: " + s.note
    s.notes = [n for n in s.notes if n[2] == DRUMS]
    s.programs = {ch: p for ch, p in s.programs.items() if ch == DRUMS}
    return s


def base_scores():
    out = []
    seed = 0
    def add (score):
        out.append (score)
    for bpm in [80, 88, 96, 104, 112, 120]:
        add (pop_band (bpm, seed))
    for bpm in [92, 100, 108, 118]:
        add (funk_band (bpm, seed))
    for bpm in [90, 100, 110, 128]:
        add (piano_and_bass (bpm, seed))
    for bpm in [72, 76, 84]:
        add (piano_ballad (bpm, seed))
    add (block_chords (68, seed))
    for bpm in [92, 100, 116]:
        add (travis (bpm, seed))
    for bpm in [90, 104, 124]:
        add (strummed (bpm, seed))
    for bpm in [72, 95]:
        add (rock_ballad (bpm, seed))
    for bpm in [72, 84, 96]:
        add (nylon_waltz (bpm, seed))
    for bpm in [100, 116, 130]:
        add (polka (bpm, seed))
    for bpm in [96, 110]:
        add (late_drums ("rock", bpm, seed))
    for bpm in [92, 100]:
        add (late_drums ("funk", bpm, seed))
    for bpm in [90, 95, 100, 105, 110]:
        add (funk_drums_only (bpm, seed))
    for bpm in [170, 180]:
        add (ska (bpm, seed))
    for bpm, kick in [(106, False), (108, True), (112, True)]:
        add (three_beat_phrase (bpm, kick, seed))
    add (ostinato (147, seed))
    add (ostinato (147, seed, "quarters"))
    add (pads_between_drums (120, seed))
    add (drumless_bridge (100, seed))
    add (free_notes_between_drums (107, seed))
    add (free_notes_between_drums (125, seed, harp = False))
    add (wandering_soft_stretch (116, seed))
    add (tempo_step (120, 125, seed))
    add (intro_outro (130, 138, seed))
    add (march (110, seed))
    add (march (100, seed, stately = True))
    add (bebop (201, seed))
    add (slow_blues (50, seed))
    add (drum_and_bass (172, seed))
    add (drum_and_bass (176, seed, variant = 1))
    for bpm, feet in [(160, "gallops"), (180, "sixteenths"), (200, "eighths")]:
        add (metal (bpm, seed, feet))
    add (electronic (140, seed))
    add (electronic (140, seed, "rolling"))
    add (electronic (128, seed))
    for bpm in [100, 104, 108]:
        add (funk_on_the_ands (bpm, seed))
    add (ska_horns (180, seed))
    add (rock_groove (108, seed))
    add (rnb_groove (107, seed))
    add (five_four (160, seed))
    add (street_march (110, seed))
    add (bebop (201, seed, loose = True))
    add (producer_track (140, seed))
    add (rock_groove (108, seed, even = True))
    add (rnb_groove (107, seed, swing = 0.6))
    add (drums_alone (rock_groove (108, seed)))
    add (drums_alone (rnb_groove (107, seed)))
    add (drums_alone (five_four (160, seed)))
    return out


# --- The same scores with other instruments: funk with a clavinet and a horn
# section beside the slap bass, ska with an organ skank beside the guitar's or
# in its place, marches played by woodwinds alone or by their drums alone.

def clavinet_and_horns (s):
    s.programs[0] = CLAVINET
    if 2 in s.programs:
        s.programs.update ({2: TRUMPET, 3: TENOR_SAX, 4: TROMBONE})
        horns = [n for n in s.notes if n[2] == 2]
        s.notes += [(t, l, 3, k - 12, max (1, v - 8)) for t, l, _, k, v in horns]
        s.notes += [(t, l, 4, k - 24, max (1, v - 8)) for t, l, _, k, v in horns]


def organ_beside_the_guitar (s):
    s.programs[5] = ORGAN
    s.notes += [(t, l, 5, k - 12, max (1, v - 25)) for t, l, ch, k, v in s.notes if ch == 0]


def organ_instead_of_the_guitar (s):
    s.programs[2] = ORGAN
    s.notes = [(t, l, ch, k, min (127, v + 25) if ch == 2 else v) for t, l, ch, k, v in s.notes if ch != 0]


def woodwinds (s):
    s.programs.update ({ch: {TUBA: BASSOON, FRENCH_HORN: CLARINET, TRUMPET: FLUTE, TROMBONE: BARI_SAX}.get (p, p)
                        for ch, p in s.programs.items() if ch != DRUMS})


def drums_of_the_band (s):
    s.notes = [n for n in s.notes if n[2] == DRUMS]
    s.programs = {ch: p for ch, p in s.programs.items() if ch == DRUMS}


VARIANTS = [
    ("clavinet and horns", clavinet_and_horns,
     lambda name: name.startswith ("funk band") or (name.startswith ("funk ") and "drums after" in name)),
    ("organ and guitar skank", organ_beside_the_guitar, lambda name: name.startswith ("ska band with horns")),
    ("organ skank, no guitar", organ_instead_of_the_guitar, lambda name: name in ("ska band 170", "ska band 180")),
    ("woodwinds, no brass", woodwinds, lambda name: name.startswith ("march ")),
    ("drums alone", drums_of_the_band, lambda name: name in ("march 110", "march 100, stately, concert drums")),
]
VARIANT_SETS = ["FluidR3", "TimGM6mb", "MuseScore General"]


def humanised_afresh (tag):
    """Every score built again, humanised from the tag."""
    global _salt
    _salt = zlib.crc32 (tag.encode()) or 1
    try:
        return base_scores()
    finally:
        _salt = 0


def scores():
    """Every score with FluidR3 under its own name, then with the other sound
    sets, then its variants with other instruments, each a render of its own."""
    out = base_scores()
    sets = {s[0]: s for s in SOUND_SETS}
    for tag, *_ in SOUND_SETS[1:]:
        for i, s in enumerate (humanised_afresh (tag)):
            if tag == "MuseScore General" and i % 2 == 1:
                continue
            s.name += " [%s]" % tag
            s.sound_set = sets[tag]
            out.append (s)
    for instruments, change, applies in VARIANTS:
        for tag in VARIANT_SETS:
            full = "%s: %s" % (tag, instruments)
            for s in humanised_afresh (full):
                if applies (s.name):
                    change (s)
                    s.name += " [%s]" % full
                    s.note = "played by " + instruments + "; " + s.note
                    s.sound_set = sets[tag]
                    out.append (s)
    return out


# --- Rendering and the charted songs.

def file_name (name):
    return "".join (c if c.isalnum() or c in "-_." else "-" for c in name).strip ("-")


def render (score, folder):
    base = os.path.join (folder, file_name (score.name))
    _, synth, font, rate = score.sound_set
    midi, wav = score.midi (FREEPATS_STAND_INS if synth == "timidity" else None), base + ".wav"
    with open (base + ".truth", "w") as f:
        f.write ("name " + score.name + "\n" + score.truth())
    if os.path.exists (wav) and os.path.exists (base + ".mid") and open (base + ".mid", "rb").read() == midi:
        return score.name + ": kept"
    with open (base + ".mid", "wb") as f:
        f.write (midi)
    # FluidSynth's output peaks near -10 dBFS; a record is mastered louder.
    raw = base + ".raw.wav"
    if synth == "timidity":
        command = ["timidity", "-c", font, "-Ow", "-s", str (rate), "-o", raw, base + ".mid"]
    else:
        command = ["fluidsynth", "-ni", "-q", "-F", raw, "-r", str (rate), font, base + ".mid"]
    subprocess.run (command, check = True, stdout = subprocess.DEVNULL, stderr = subprocess.DEVNULL)
    subprocess.run (["sox", raw, wav, "gain", "-n", "-1"], check = True)
    os.remove (raw)
    return score.name + ": rendered"


def read_var (data, i):
    n = 0
    while True:
        b = data[i]; i += 1
        n = (n << 7) | (b & 0x7F)
        if not b & 0x80:
            return n, i


def midi_tempi_and_notes (path):
    """Tempo events (tick, us per quarter), the division, and the first and
    last note-on ticks of a Standard MIDI File."""
    data = open (path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError ("not a MIDI file")
    _, _, tracks, division = struct.unpack (">IHHH", data[4:14])
    i, tempi, first, last = 14, [], None, None
    for _ in range (tracks):
        if data[i:i + 4] != b"MTrk":
            break
        length = struct.unpack (">I", data[i + 4:i + 8])[0]
        j, end, tick, status = i + 8, i + 8 + length, 0, 0
        while j < end:
            delta, j = read_var (data, j)
            tick += delta
            b = data[j]
            if b == 0xFF:
                kind, n = data[j + 1], 0
                n, k = read_var (data, j + 2)
                if kind == 0x51:
                    tempi.append ((tick, int.from_bytes (data[k:k + 3], "big")))
                j = k + n
                continue
            if b in (0xF0, 0xF7):
                n, k = read_var (data, j + 1)
                j = k + n
                continue
            if b & 0x80:
                status = b; j += 1
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            if status & 0xF0 == 0x90 and data[j + 1] > 0:
                first = tick if first is None else min (first, tick)
                last = tick if last is None else max (last, tick)
            j += size
        i = end
    return tempi, division, first, last


def charted (folder):
    """Every Frets on Fire song with one tempo and no delay: song.ogg mixed
    with guitar.ogg, and the charted tempo's beats from the chart's start to
    its last note."""
    found = []
    songs = "/usr/share/games/fretsonfire/data/songs"
    for pkg in sorted (os.listdir (songs)):
        pkg = os.path.join (songs, pkg)
        if not os.path.isdir (pkg):
            continue
        for d in sorted (os.listdir (pkg)):
            path = os.path.join (pkg, d)
            chart, song = os.path.join (path, "notes.mid"), os.path.join (path, "song.ogg")
            if not (os.path.exists (chart) and os.path.exists (song)):
                continue
            ini = {}
            if os.path.exists (os.path.join (path, "song.ini")):
                for line in open (os.path.join (path, "song.ini"), errors = "replace"):
                    if "=" in line:
                        k, v = line.split ("=", 1)
                        ini[k.strip().lower()] = v.strip()
            tempi, division, first, last = midi_tempi_and_notes (chart)
            delay = float (ini.get ("delay", "0") or 0)
            if len ({t[1] for t in tempi}) != 1 or delay != 0.0:
                print ("charted: %s left out (%d tempi, delay %s)" % (d, len (tempi), delay))
                continue
            bpm = 60_000_000 / tempi[0][1]
            period = 60.0 / bpm
            found.append ((d, ini.get ("name", d), ini.get ("artist", ""), bpm, path, first / division, last / division,
                           period))
    out = os.path.join (folder, "charted")
    os.makedirs (out, exist_ok = True)
    for d, name, artist, bpm, path, first_beat, last_beat, period in found:
        base = os.path.join (out, file_name (d))
        wav = base + ".wav"
        if not os.path.exists (wav):
            parts = [os.path.join (path, "song.ogg")]
            if os.path.exists (os.path.join (path, "guitar.ogg")):
                parts.append (os.path.join (path, "guitar.ogg"))
            cmd = ["sox", "-m"] + parts + ["-r", "44100", "-b", "16", wav] if len (parts) > 1 else \
                  ["sox"] + parts + ["-r", "44100", "-b", "16", wav]
            subprocess.run (cmd, check = True, stderr = subprocess.DEVNULL)
        beats = [k * period for k in range (int (math.floor (first_beat)), int (math.ceil (last_beat)) + 1)]
        with open (base + ".truth", "w") as f:
            f.write ("name %s (%s, charted %.2f)\ntempo %.3f\nsteady 1\nmetre 4\nnote chart %s\nbeats %s\n"
                     % (name, artist, bpm, bpm, os.path.basename (path), " ".join ("%.4f" % t for t in beats)))
        print ("charted: %s at %.2f BPM, notes from beat %.1f to %.1f" % (d, bpm, first_beat, last_beat))


def main():
    folder = sys.argv[1] if len (sys.argv) > 1 else os.environ.get ("VN_BENCH_MUSIC") or \
             os.path.join (os.path.expanduser ("~"), ".cache", "vantrelo", "bench-music")
    missing = [t for t in ["fluidsynth", "timidity", "sox"] if shutil.which (t) is None]
    if missing or not all (os.path.exists (s[2]) for s in SOUND_SETS) or not os.path.isdir (FREEPATS):
        sys.exit ("needs: apt-get install fluidsynth fluid-soundfont-gm timgm6mb-soundfont musescore-general-soundfont "
                  "freepats timidity sox libsox-fmt-all")
    rendered = os.path.join (folder, "rendered")
    os.makedirs (rendered, exist_ok = True)
    listed = scores()
    with ThreadPoolExecutor (3) as pool:
        for line in pool.map (lambda s: render (s, rendered), listed):
            print ("rendered: " + line)
    # A score no longer listed (renamed or dropped) leaves no song behind.
    names = {file_name (s.name) for s in listed}
    for f in sorted (os.listdir (rendered)):
        if os.path.splitext (f)[0] not in names:
            os.remove (os.path.join (rendered, f))
            print ("rendered: removed " + f)
    if os.path.isdir ("/usr/share/games/fretsonfire/data/songs"):
        charted (folder)
    else:
        print ("charted: none; apt-get install fretsonfire-songs-sectoid fretsonfire-songs-muldjord")
    print ("music in " + folder)


if __name__ == "__main__":
    main()
