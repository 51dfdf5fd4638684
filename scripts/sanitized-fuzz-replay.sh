#!/usr/bin/env bash
# Replays every fuzz corpus (tests/fuzz/<target>/) under AddressSanitizer and
# UndefinedBehaviorSanitizer: a clang build of its own in ./build-asan, with
# JUCE instrumented too, that makes only the fuzz replay programs and what
# they link. A heap overrun inside JUCE's String or an overflow in a header
# check that the normal build lets pass unseen stops the replay there.
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

# Line tables are enough for the reports. Unoptimised: it halves the build
# (JUCE's GUI module alone takes minutes at -O1 with the sanitizers), and
# the corpora are small.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O0 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O0 -gline-tables-only" \
    -DVN_SANITIZE=ON -DVN_BUILD_BENCH=OFF >/dev/null

# As scripts/build.sh: JUCE's module sources need memory to compile.
mem_gb=$(awk '/MemAvailable/ { print int($2 / 1048576) }' /proc/meminfo)
jobs=$(( mem_gb / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$(nproc)" ] || jobs=$(nproc)
cmake --build build-asan -j "${VN_JOBS:-$jobs}" --target fuzz_replays

# Under a memory limit: a reader that believes a claim of gigabytes fails the
# replay here, as it would take the program down on a machine without the
# room. Any one allocation of more than 1 GiB stops the replay at once; a
# process whose memory passes 1 GiB in small pieces (a file read again
# once per entry) is stopped by the sanitizer's watch on its size. ulimit -v
# can't stand in: the sanitizer reserves terabytes of address space.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=0:max_allocation_size_mb=1024:hard_rss_limit_mb=1024:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
if command -v llvm-symbolizer-14 >/dev/null; then
    export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
fi
# A test of the replay that skips (xsettings_probe without its Xvfb) would
# leave its check undone with nothing failing: here a skip fails the run,
# and every part the replay needs is there (deps.sh), so a test that can't
# get one fails with the reason instead of skipping.
export VN_TEST_EVERY_PART=1
source scripts/suite.sh
VN_SUITE_BUILD=build-asan VN_SUITE_NO_SKIPS=1 run_suite -L fuzz "$@"
