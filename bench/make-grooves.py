#!/usr/bin/env python3
"""Grooves for the beat benchmark, broad rather than chosen: every pairing of
a drum pattern, a bass figure and a comping part a band plays under a
guitarist or a bassist, at 60 to 200 BPM, each 30 s with humanised timing,
rendered with General MIDI sound sets by bench/make-bench-music.py's own
score and render code.

    python3 bench/make-grooves.py [--all] [--sets TAG,TAG] [--every-set] [FOLDER]

FOLDER defaults to $VN_BENCH_MUSIC, else ~/.cache/vantrelo/bench-music; the
grooves go to its subfolder grooves/ (NAME.mid, NAME.wav, NAME.truth, as the
rendered scores). There are 9 drum patterns x 5 bass figures x 5 comping
parts = 225 combinations, at 15 tempi: 3,375 grooves. Without --all, 1,500
of them are drawn evenly: every tempo gets 100 combinations and every
combination 6 or 7 tempi. The sound sets of --sets (default
"TimGM6mb,freepats": two synthesisers, FluidSynth and TiMidity++) take
turns over the tempi of each combination, so that every combination is
heard with each; --every-set renders every groove with each of them. Each
render is humanised afresh from its own name.

A groove's name is "DRUMS / BASS / COMPING / N BPM [SOUND SET]"; the
benchmark takes its halves by the combination (the name up to the tempo),
so every tempo and every render of one combination falls in the same half,
and counts the readings per drum pattern, bass figure and comping part.
Its truth is the tempo a player taps: the quarter note that the bass and
the comping count in and that a backbeat's snares fall on every other of
(on 2 and 4). For half time and the one drop the drums put their one snare
on 3 of that bar; the tempo is still the quarter note the band counts.

Rendered 3 at a time under nice; a WAV file whose score is unchanged is kept.
"""

import importlib.util
import os
import random
import sys
import zlib
from concurrent.futures import ThreadPoolExecutor

_here = os.path.dirname (os.path.abspath (__file__))
_spec = importlib.util.spec_from_file_location ("bench_music", os.path.join (_here, "make-bench-music.py"))
m = importlib.util.module_from_spec (_spec)
_spec.loader.exec_module (m)

BPMS = list (range (60, 201, 10))
SECONDS = 30.0
DEFAULT_SETS = ["TimGM6mb", "freepats"]
PICKED_BASS = 34
BASS_CHANNEL, COMP_CHANNEL = 1, 0


def swung (pos, shuffle):
    """A position in beats as a shuffle plays it: the off-beat eighth on the
    last third of the beat, the sixteenths between on the triplet grid."""
    if not shuffle:
        return pos
    whole = int (pos // 1)
    f = pos - whole
    f = f * 4.0 / 3.0 if f < 0.5 else 2.0 / 3.0 + (f - 0.5) * 2.0 / 3.0
    return whole + f


# --- Drum patterns, one 4-beat bar each: (score, first beat of the bar, bar number).

def rock_backbeat (s, beat, bar):
    m.rock_drums (s, beat)


def four_on_the_floor (s, beat, bar):
    for k in range (4):
        s.add (m.DRUMS, beat + k, 0.25, m.KICK, 115)
        s.add (m.DRUMS, beat + k + 0.5, 0.2, m.OPEN_HAT, 80)
    for k in [1, 3]:
        s.add (m.DRUMS, beat + k, 0.2, m.CLAP, 100)


def half_time (s, beat, bar):
    s.add (m.DRUMS, beat, 0.25, m.KICK, 112)
    if bar % 2 == 1:
        s.add (m.DRUMS, beat + 3.5, 0.25, m.KICK, 95)
    s.add (m.DRUMS, beat + 2, 0.25, m.SNARE, 115)
    for i in range (8):
        s.add (m.DRUMS, beat + i * 0.5, 0.1, m.HAT, 82 if i % 2 == 0 else 62)


def shuffle (s, beat, bar):
    for k in [0, 2]:
        s.add (m.DRUMS, beat + k, 0.25, m.KICK, 110)
    s.add (m.DRUMS, beat + 2 + 2.0 / 3.0, 0.2, m.KICK, 85)
    for k in [1, 3]:
        s.add (m.DRUMS, beat + k, 0.25, m.SNARE, 108)
    for k in range (4):
        s.add (m.DRUMS, beat + k, 0.1, m.HAT, 84)
        s.add (m.DRUMS, beat + k + 2.0 / 3.0, 0.1, m.HAT, 64)


def two_step (s, beat, bar):
    """Country two-step: kick on 1 and 3, cross-stick on 2 and 4, the hat
    on the beats and the pedal hat between."""
    for k in [0, 2]:
        s.add (m.DRUMS, beat + k, 0.25, m.KICK, 105)
    for k in [1, 3]:
        s.add (m.DRUMS, beat + k, 0.2, m.STICK, 100)
    for k in range (4):
        s.add (m.DRUMS, beat + k, 0.1, m.HAT, 70)
        s.add (m.DRUMS, beat + k + 0.5, 0.1, m.PEDAL_HAT, 60)


def bossa (s, beat, bar):
    for k in [0, 1.5, 2, 3.5]:
        s.add (m.DRUMS, beat + k, 0.25, m.KICK, 100 if k in (0, 2) else 80)
    for k in ([0, 1.5, 3] if bar % 2 == 0 else [1, 2.5]):
        s.add (m.DRUMS, beat + k, 0.15, m.STICK, 92)
    for i in range (8):
        s.add (m.DRUMS, beat + i * 0.5, 0.1, m.HAT, 66 if i % 2 == 0 else 52)


def one_drop (s, beat, bar):
    s.add (m.DRUMS, beat + 2, 0.25, m.KICK, 112)
    s.add (m.DRUMS, beat + 2, 0.2, m.STICK, 110)
    for i in range (8):
        s.add (m.DRUMS, beat + i * 0.5, 0.1, m.HAT, 60 if i % 2 == 0 else 80)


def funk_sixteenths (s, beat, bar):
    m.funk_drums (s, beat, bar)


def punk_eighths (s, beat, bar):
    for k in [0, 0.5, 2, 2.5]:
        s.add (m.DRUMS, beat + k, 0.2, m.KICK, 112)
    for k in [1, 3]:
        s.add (m.DRUMS, beat + k, 0.2, m.SNARE, 118)
    for i in range (8):
        s.add (m.DRUMS, beat + i * 0.5, 0.1, m.OPEN_HAT if i == 0 and bar % 4 == 0 else m.HAT, 100)
    if bar % 4 == 0:
        s.add (m.DRUMS, beat, 0.5, m.CRASH, 100)


DRUM_PATTERNS = [("rock backbeat", rock_backbeat), ("four on the floor", four_on_the_floor), ("half time", half_time),
                 ("shuffle", shuffle), ("two-step", two_step), ("bossa", bossa), ("reggae one drop", one_drop),
                 ("funk sixteenths", funk_sixteenths), ("punk eighths", punk_eighths)]


# --- Bass figures and comping: (score, first beat, chord, next bar's chord, at) where
# `at` turns a position in the bar into the groove's feel (swung in a shuffle).

def bass_whole (s, beat, ch, nxt, at):
    s.add (BASS_CHANNEL, beat, 3.8, m.root (ch), 100)


def bass_on_the_beat (s, beat, ch, nxt, at):
    for k in range (4):
        s.add (BASS_CHANNEL, beat + k, 0.85, m.root (ch) + (7 if k == 2 else 0), 100 if k % 2 == 0 else 90)


def bass_every_eighth (s, beat, ch, nxt, at):
    for i in range (8):
        s.add (BASS_CHANNEL, beat + at (i * 0.5), 0.42, m.root (ch), 100 if i % 2 == 0 else 88)


def bass_syncopated (s, beat, ch, nxt, at):
    r = m.root (ch)
    for k, key, v in [(0, r, 110), (0.75, r + 12, 90), (1.5, r, 96), (2.0, r + 10, 84), (2.5, r, 104),
                      (3.25, r + 12, 92), (3.5, r + 7, 82)]:
        s.add (BASS_CHANNEL, beat + at (k), 0.2, key, v)


def bass_walking (s, beat, ch, nxt, at):
    r, target = m.root (ch), m.root (nxt)
    third = ch[1] - ch[0]
    approach = target - 1 if target > r + 7 else target + 1
    for k, key in enumerate ([r, r + third, r + 7, approach]):
        s.add (BASS_CHANNEL, beat + k, 0.9, key, 96)


BASS_FIGURES = [("bass whole notes", bass_whole), ("bass on the beat", bass_on_the_beat),
                ("bass every eighth", bass_every_eighth), ("bass syncopated sixteenths", bass_syncopated),
                ("bass walking", bass_walking)]


def comp_none (s, beat, ch, nxt, at):
    pass


def comp_on_the_beat (s, beat, ch, nxt, at):
    for k in range (4):
        s.chord (COMP_CHANNEL, beat + k, 0.85, ch, 78 if k % 2 == 0 else 68)


def comp_eighth_strums (s, beat, ch, nxt, at):
    voicing = [ch[0] - 12, ch[1] - 12, ch[2] - 12, ch[0], ch[1]]
    for i in range (8):
        down = i % 2 == 0
        keys = voicing if down else list (reversed (voicing[2:]))
        for j, k in enumerate (keys):
            s.add (COMP_CHANNEL, beat + at (i * 0.5) + j * 0.012, 0.42, k, 88 if i % 2 == 0 else 66)


def comp_skank (s, beat, ch, nxt, at):
    for k in range (4):
        s.chord (COMP_CHANNEL, beat + at (k + 0.5), 0.18, [x + 12 for x in ch], 92)


def comp_arpeggio (s, beat, ch, nxt, at):
    arp = [ch[0] - 12, ch[2] - 12, ch[0], ch[1], ch[2], ch[1], ch[0], ch[2] - 12]
    for i, k in enumerate (arp):
        s.add (COMP_CHANNEL, beat + at (i * 0.5), 0.5, k, 76 if i % 2 == 0 else 66)


COMPING = [("no comping", comp_none), ("chords on the beat", comp_on_the_beat), ("eighth strums", comp_eighth_strums),
           ("off-beat skank", comp_skank), ("arpeggio", comp_arpeggio)]

# The instruments each part may be played on, one drawn per groove.
BASS_PROGRAMS = [m.FINGER_BASS, PICKED_BASS, m.ACOUSTIC_BASS]
COMP_PROGRAMS = {"chords on the beat": [m.PIANO, m.EPIANO, m.ORGAN], "eighth strums": [m.STEEL, m.OVERDRIVE, m.CLEAN],
                 "off-beat skank": [m.CLEAN, m.ORGAN, m.MUTED], "arpeggio": [m.CLEAN, m.NYLON, m.PIANO]}
PROGRESSIONS = [[m.C, m.Am, m.F, m.G], [m.Am, m.F, m.C, m.G], [m.C, m.F, m.G, m.F], [m.Em, m.C, m.G, m.G],
                [m.Dm, m.G, m.C, m.Am]]


def combinations():
    return [(d, b, c) for d in DRUM_PATTERNS for b in BASS_FIGURES for c in COMPING]


def drawn (everything):
    """(combination, bpm) pairs: all 3,375, or 1,500 spread evenly: the
    combination c at tempo t where (7c + t) mod 9 < 4 (7 and 9 coprime, 225
    a multiple of 9: 100 combinations at each tempo, 6 or 7 tempi each)."""
    out = []
    for c, combination in enumerate (combinations()):
        for t, bpm in enumerate (BPMS):
            if everything or (7 * c + t) % 9 < 4:
                out.append ((combination, bpm))
    return out


def groove (combination, bpm, sound_set):
    (drums, play_drums), (bass, play_bass), (comping, play_comp) = combination
    tag = sound_set[0]
    name = "%s / %s / %s / %d BPM [%s]" % (drums, bass, comping, bpm, tag)
    rng = random.Random (zlib.crc32 (name.encode()))
    s = m.Score (name, bpm, seed = 0, humanise_ms = rng.choice ([3.0, 5.0, 8.0]),
                 note = "generated groove: %s, %s, %s" % (drums, bass, comping))
    s.sound_set = sound_set
    s.program (BASS_CHANNEL, rng.choice (BASS_PROGRAMS))
    if comping in COMP_PROGRAMS:
        s.program (COMP_CHANNEL, rng.choice (COMP_PROGRAMS[comping]))
    progression = rng.choice (PROGRESSIONS)
    shuffled = drums == "shuffle"
    at = lambda pos: swung (pos, shuffled)
    bars = max (4, int (round (SECONDS * bpm / 60.0 / 4.0)))
    for b in range (bars):
        beat = b * 4
        ch, nxt = progression[b % len (progression)], progression[(b + 1) % len (progression)]
        play_drums (s, beat, b)
        play_bass (s, beat, ch, nxt, at)
        play_comp (s, beat, ch, nxt, at)
    # The truth's beats run to the end of the last bar.
    s.last_beat = max (s.last_beat, bars * 4.0)
    return s


def main():
    args = sys.argv[1:]
    everything, every_set = "--all" in args, "--every-set" in args
    args = [a for a in args if a not in ("--all", "--every-set")]
    tags = DEFAULT_SETS
    if "--sets" in args:
        i = args.index ("--sets")
        tags = args[i + 1].split (",")
        del args[i:i + 2]
    folder = args[0] if args else os.environ.get ("VN_BENCH_MUSIC") or \
             os.path.join (os.path.expanduser ("~"), ".cache", "vantrelo", "bench-music")
    sets = {s[0]: s for s in m.SOUND_SETS}
    unknown = [t for t in tags if t not in sets]
    if unknown:
        sys.exit ("unknown sound sets: %s (known: %s)" % (", ".join (unknown), ", ".join (sets)))
    os.nice (10)
    out = os.path.join (folder, "grooves")
    os.makedirs (out, exist_ok = True)
    listed, turn = [], {}
    for c, bpm in drawn (everything):
        if every_set:
            listed += [groove (c, bpm, sets[t]) for t in tags]
        else:
            k = turn[id (c)] = turn.get (id (c), -1) + 1
            listed.append (groove (c, bpm, sets[tags[k % len (tags)]]))
    with ThreadPoolExecutor (3) as pool:
        for line in pool.map (lambda s: m.render (s, out), listed):
            print ("groove: " + line, flush = True)
    names = {m.file_name (s.name) for s in listed}
    for f in sorted (os.listdir (out)):
        if os.path.splitext (f)[0] not in names:
            os.remove (os.path.join (out, f))
            print ("groove: removed " + f)
    print ("%d grooves in %s" % (len (listed), out))


if __name__ == "__main__":
    main()
