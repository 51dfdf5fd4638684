#!/bin/sh
# The beat benchmark's songs analysed by two builds side by side, each on a
# core of its own so that both see the same load, then every song before and
# after with the summary.
#
#   bench/beats-before-after.sh BEFORE_BENCH AFTER_BENCH OUT_FOLDER [bench options...]
#
# BEFORE_BENCH and AFTER_BENCH are bench_BeatAnalysis programs of the two
# builds; OUT_FOLDER gets before.tsv, after.tsv, their logs and compare.txt.
# Options after the folder (e.g. --only rendered: or --runs 5) go to both.
# The cores are the last two of the machine; set VN_CORES="a b" to choose.
set -eu
[ $# -ge 3 ] || { sed -n '2,12p' "$0"; exit 2; }
before=$1 after=$2 out=$3
shift 3
mkdir -p "$out"
n=$(nproc)
set -- --songs-only "$@"
cores=${VN_CORES:-"$((n - 2)) $((n - 1))"}
c1=${cores% *} c2=${cores#* }
taskset -c "$c1" "$before" --write "$out/before.tsv" "$@" > "$out/before.log" 2>&1 &
p1=$!
taskset -c "$c2" "$after" --write "$out/after.tsv" "$@" > "$out/after.log" 2>&1 &
p2=$!
wait $p1
wait $p2
"$after" --before "$out/before.tsv" --after "$out/after.tsv" > "$out/compare.txt"
sed -n '/^before_/,$p' "$out/compare.txt"
