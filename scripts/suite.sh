# Sourced by scripts/test.sh: run_suite runs the whole suite from the
# project's folder, with extra arguments for ctest.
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
    local total
    total=$(ctest --test-dir build -N "$@" | sed -n 's/^Total Tests: *//p')
    ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 "$@" || status=$?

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
