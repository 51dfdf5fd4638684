#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a virtual
# display with a window manager (JUCE windows need one). Extra arguments go
# to ctest, e.g. scripts/test.sh -L song
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

# JACK keeps its servers' registry in shared memory. A jackd that was killed
# leaves its entry there, and after a few such entries no test server can
# start ("Too many servers already active"). Only entries whose server
# process is gone are cleared: a server running beside the tests (another
# user's, or one this namespace does not list by name) keeps its own.
bash scripts/clear-stale-jack.sh

# The whole suite runs once. Tests that drive real windows under Xvfb
# (focus, drags between programs) depend on the window manager's timing, so
# a test that fails is run again, up to three times in all, before it counts
# as failed; but every test that passed only on a retry is listed at the end
# ("passed on retry: ..."), so that a flaky test shows in every run.
run_suite() {
    local failed_log=build/Testing/Temporary/LastTestsFailed.log
    local first_failed=() still_failed=() retried=()
    rm -f "$failed_log"
    local status=0
    ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 "$@" | tee build/test-output.txt \
        || status=${PIPESTATUS[0]}
    local total
    total=$(sed -n 's/.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\).*/\1/p' build/test-output.txt | tail -n 1)

    if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
        mapfile -t first_failed < <(cut -d: -f2- "$failed_log")
        for attempt in 2 3; do
            echo "Try $attempt of the tests that failed: $(cut -d: -f2- "$failed_log" | tr '\n' ' ')"
            status=0
            ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 --rerun-failed "$@" || status=$?
            [ "$status" -ne 0 ] || break
        done
        if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
            mapfile -t still_failed < <(cut -d: -f2- "$failed_log")
        fi
        for t in "${first_failed[@]}"; do
            printf '%s\n' "${still_failed[@]}" | grep -qxF -- "$t" || retried+=("$t")
        done
    fi

    echo
    if [ ${#retried[@]} -gt 0 ]; then
        echo "passed on retry: ${retried[*]}"
    else
        echo "passed on retry: none"
    fi
    [ ${#still_failed[@]} -eq 0 ] || echo "failed: ${still_failed[*]}"
    if [ -n "$total" ]; then
        echo "tests: $(( total - ${#still_failed[@]} )) passed, ${#still_failed[@]} failed"
    fi
    [ "$status" -eq 0 ]
}
export -f run_suite

if [ -n "${DISPLAY:-}" ] && [ -z "${VN_FORCE_XVFB:-}" ]; then
    run_suite "$@"
else
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash -c 'openbox >/dev/null 2>&1 & sleep 0.5; run_suite "$@"' _ "$@"
fi
