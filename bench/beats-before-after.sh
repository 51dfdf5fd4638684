#!/bin/sh
# The beat benchmark's songs analysed by two builds side by side, each on a
# core of its own so that both see the same load, in two rounds with the
# cores swapped (a core whose twin is busy computes slower); then every song
# before and after with the summary, each song's least time kept.
#
#   bench/beats-before-after.sh BEFORE_BENCH AFTER_BENCH OUT_FOLDER [bench options...]
#
# BEFORE_BENCH and AFTER_BENCH are bench_BeatAnalysis programs of the two
# builds; OUT_FOLDER gets before-N.tsv, after-N.tsv, their logs and
# compare.txt. Options after the folder (e.g. --only rendered:, --half T or
# --runs 5) go to both; a before build older than --half measures every
# song, and the comparison keeps the half asked for. The cores are the last
# two of the machine; VN_CORES="a b" chooses others, VN_ROUNDS=1 runs one round.
set -eu
[ $# -ge 3 ] || { sed -n '2,15p' "$0"; exit 2; }
before=$1 after=$2 out=$3
shift 3
mkdir -p "$out"
n=$(nproc)
half="" prev=""
for a in "$@"; do
    shift
    if [ "$prev" = "--half" ]; then
        half=$a
    elif [ "$a" != "--half" ]; then
        set -- "$@" "$a"
    fi
    prev=$a
done
set -- --songs-only "$@"
beforeHalf=""
if [ -n "$half" ] && "$before" --half "$half" --only "no song is named so" --songs-only > /dev/null 2>&1; then
    beforeHalf=$half
fi
cores=${VN_CORES:-"$((n - 2)) $((n - 1))"}
c1=${cores% *} c2=${cores#* }
sides=""
for round in $(seq 1 "${VN_ROUNDS:-2}"); do
    taskset -c "$c1" "$before" --write "$out/before-$round.tsv" ${beforeHalf:+--half "$beforeHalf"} "$@" > "$out/before-$round.log" 2>&1 &
    p1=$!
    taskset -c "$c2" "$after" --write "$out/after-$round.tsv" ${half:+--half "$half"} "$@" > "$out/after-$round.log" 2>&1 &
    p2=$!
    wait $p1
    wait $p2
    sides="$sides --before $out/before-$round.tsv --after $out/after-$round.tsv"
    c=$c1 c1=$c2 c2=$c
done
# shellcheck disable=SC2086 # the file names hold no spaces
"$after" $sides ${half:+--half "$half"} > "$out/compare.txt"
sed -n '/^before_/,$p' "$out/compare.txt"
