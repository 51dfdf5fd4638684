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

# Tests that drive real windows under Xvfb (focus, drags between programs)
# depend on the window manager's timing; one that fails is run again, up to
# three times in all, before it counts as failed.
ctest_args=(--test-dir build --output-on-failure -j "$(nproc)" --timeout 600
            --repeat until-pass:3 "$@")

if [ -n "${DISPLAY:-}" ] && [ -z "${VN_FORCE_XVFB:-}" ]; then
    ctest "${ctest_args[@]}"
else
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash -c 'openbox >/dev/null 2>&1 & sleep 0.5; ctest "$@"' _ "${ctest_args[@]}"
fi
