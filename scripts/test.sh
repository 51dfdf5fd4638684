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

# deps.sh has installed every part the tests use (jackd, Xvfb, openbox,
# zam-plugins, ...): a test that cannot get one of them fails here, with the
# reason, instead of skipping as it does when run by hand.
export VN_TEST_EVERY_PART=1

# The suite's runner (scripts/suite.sh) is read again under xvfb-run, whose
# shell would not pass an exported function on.
if [ -n "${DISPLAY:-}" ] && [ -z "${VN_FORCE_XVFB:-}" ]; then
    source scripts/suite.sh
    run_suite "$@"
else
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash -c 'openbox >/dev/null 2>&1 & sleep 0.5; source scripts/suite.sh; run_suite "$@"' _ "$@"
fi
