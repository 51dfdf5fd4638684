#!/usr/bin/env python3
"""Tables for the beat benchmark's note, from the logs bench_BeatAnalysis
prints (a run without --before, one line per song):

    python3 bench/beat-tables.py grooves LOG [LOG2 LABEL LABEL2]
    python3 bench/beat-tables.py rates LOG LOG2 LABEL LABEL2

"grooves": the generated grooves' counts per half and per drum pattern,
bass figure and comping part, the analysis beside qm-dsp (a family where
qm-dsp taps more is marked); with a second log (another rate or build),
both side by side. "rates": every song whose reading differs between two
runs of one build on the same songs (e.g. --device-rate 48000 against the
file's own rate): its relation to the reference, a grid found or lost, or
the beats' F-measure moved by 0.1 or more; and how many songs' tempo moved
by more than 0.3 BPM. Markdown on standard output.
"""
import re
import sys

GROOVES = re.compile(
    r'^songs_grooves_half_([TH])(?:_(drums|bass|comping)_(.*?))?: (\d+) grooves: '
    r'analysis tapped (\d+), octave (\d+) \(double (\d+), half (\d+)\), related (\d+), other (\d+), none (\d+) \| '
    r'qm-dsp tapped (\d+), octave (\d+) \(double (\d+), half (\d+)\), related (\d+), other (\d+), none (\d+)')
SONG = re.compile(r'^song "(.*)" \[(\w+)\]: (.*?) \| ([\d.]+) ([^,]+), grid ([\d.]+), F ([\d.]+),.*\| half ([TH])$')


def groove_counts(path):
    rows = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = GROOVES.match(line)
            if m:
                g = m.groups()
                rows[(g[0], g[1] or '', g[2] or '')] = [int(x) for x in g[3:]]
    return rows


def family(key):
    return 'all' if key[1] == '' else key[1] + ': ' + key[2].replace('_', ' ')


def grooves(args):
    a = groove_counts(args[0])
    b = groove_counts(args[1]) if len(args) > 1 else None
    la, lb = (args[2], args[3]) if len(args) > 3 else ('', '')
    for half in 'TH':
        print('\n**Half %s**\n' % half)
        if b is None:
            print('| family | grooves | tapped | octave (double/half) | related | other | none '
                  '| qm-dsp tapped | qm-dsp octave (double/half) | qm-dsp related | qm-dsp other |')
            print('|---|---|---|---|---|---|---|---|---|---|---|')
        else:
            print('| family | grooves | tapped %s | tapped %s | octave %s | octave %s | related %s | related %s '
                  '| qm-dsp tapped %s | qm-dsp tapped %s |' % (la, lb, la, lb, la, lb, la, lb))
            print('|---|---|---|---|---|---|---|---|---|---|')
        for key, v in a.items():
            if key[0] != half:
                continue
            if b is None:
                mark = ' (qm-dsp more)' if v[1] < v[8] else ''
                print('| %s | %d | %d%s | %d (%d/%d) | %d | %d | %d | %d | %d (%d/%d) | %d | %d |'
                      % (family(key), v[0], v[1], mark, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                         v[12], v[13]))
            else:
                w = b.get(key, [0] * len(v))
                print('| %s | %d | %d | %d | %d (%d/%d) | %d (%d/%d) | %d | %d | %d | %d |'
                      % (family(key), v[0], v[1], w[1], v[2], v[3], v[4], w[2], w[3], w[4], v[5], w[5], v[8], w[8]))


def songs(path):
    d = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = SONG.match(line.rstrip('\n'))
            if m:
                name, group, _, tempo, relation, grid, fm, half = m.groups()
                d[name] = dict(group=group, tempo=float(tempo), relation=relation.strip(), grid=float(grid),
                               F=float(fm), half=half)
    return d


def rates(args):
    a, b = songs(args[0]), songs(args[1])
    la, lb = args[2], args[3]
    both = [n for n in a if n in b]
    rows = []
    for n in both:
        x, y = a[n], b[n]
        what = []
        if x['relation'] != y['relation']:
            what.append('tempo %s → %s' % (x['relation'], y['relation']))
        if (x['grid'] > 0) != (y['grid'] > 0):
            what.append('grid lost' if x['grid'] > 0 else 'grid found')
        if abs(x['F'] - y['F']) >= 0.1:
            what.append('F %.2f → %.2f' % (x['F'], y['F']))
        if what:
            rows.append((x['half'], n, x, y, what))
    moved = sum(1 for n in both if abs(a[n]['tempo'] - b[n]['tempo']) > 0.3)
    print('%d of %d songs read differently (%s → %s); %d songs\' tempo moved by more than 0.3 BPM\n'
          % (len(rows), len(both), la, lb, moved))
    if rows:
        print('| half | song | %s: tempo, grid, F | %s: tempo, grid, F | what |' % (la, lb))
        print('|---|---|---|---|---|')
        for half, n, x, y, what in sorted(rows, key=lambda r: (r[0], r[1])):
            print('| %s | %s | %.2f %s, %.2f, %.3f | %.2f %s, %.2f, %.3f | %s |'
                  % (half, n, x['tempo'], x['relation'], x['grid'], x['F'], y['tempo'], y['relation'], y['grid'],
                     y['F'], '; '.join(what)))


if __name__ == '__main__':
    if len(sys.argv) >= 3 and sys.argv[1] == 'grooves' and len(sys.argv) in (3, 6):
        grooves(sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == 'rates':
        rates(sys.argv[2:])
    else:
        sys.exit(__doc__)
