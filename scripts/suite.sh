# Sourced by scripts/test.sh and scripts/sanitized-fuzz-replay.sh: run_suite
# runs the suite of a build folder from the project's folder, with extra
# arguments for ctest.
# The whole suite runs once. Tests that drive real windows under Xvfb
# (focus, drags between programs) depend on the window manager's timing, so
# a test that fails is run again, up to three times in all, before it counts
# as failed; but every test that passed only on a retry is listed at the end
# ("passed on retry: ..."), so that a flaky test shows in every run.
# A skipped test is not a passed test: the skipped ones are listed by name
# ("skipped: ...") and counted apart.
#
# VN_SUITE_BUILD names the build folder (default build). With
# VN_SUITE_NO_SKIPS=1 a skipped test fails the run too. The counts of the
# last run are left in <build>/Testing/Temporary/SuiteCounts ("passed failed
# skipped"), for a caller that sums several suites.
run_suite() {
    local build=${VN_SUITE_BUILD:-build}
    local temporary=$build/Testing/Temporary
    local failed_log=$temporary/LastTestsFailed.log
    local output=$temporary/SuiteOutput.log
    local first_failed=() still_failed=() retried=() skipped=()
    mkdir -p "$temporary"
    rm -f "$failed_log" "$temporary/SuiteCounts"
    : > "$output"
    local status=0
    local total
    total=$(ctest --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: *//p')
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@" 2>&1 | tee -a "$output"
    status=${PIPESTATUS[0]}

    if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
        mapfile -t first_failed < <(cut -d: -f2- "$failed_log")
        for attempt in 2 3; do
            echo "Try $attempt of the tests that failed: $(cut -d: -f2- "$failed_log" | tr '\n' ' ')"
            ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 --rerun-failed "$@" 2>&1 | tee -a "$output"
            status=${PIPESTATUS[0]}
            [ "$status" -ne 0 ] || break
        done
        if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
            mapfile -t still_failed < <(cut -d: -f2- "$failed_log")
        fi
    fi

    # ctest marks a test skipped when its output matches the test's skip
    # pattern (every GoogleTest case has one: "[  SKIPPED ]").
    mapfile -t skipped < <(grep -aE 'Test +#[0-9]+: .*\*\*\*Skipped' "$output" \
                               | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)
    for t in "${first_failed[@]}"; do
        printf '%s\n' "${still_failed[@]}" "${skipped[@]}" | grep -qxF -- "$t" || retried+=("$t")
    done

    echo
    if [ ${#retried[@]} -gt 0 ]; then
        echo "passed on retry: ${retried[*]}"
    else
        echo "passed on retry: none"
    fi
    [ ${#still_failed[@]} -eq 0 ] || echo "failed: ${still_failed[*]}"
    if [ ${#skipped[@]} -gt 0 ]; then
        echo "skipped: ${skipped[*]}"
    else
        echo "skipped: none"
    fi
    if [ -n "$total" ]; then
        local passed=$(( total - ${#still_failed[@]} - ${#skipped[@]} ))
        echo "tests: $passed passed, ${#still_failed[@]} failed, ${#skipped[@]} skipped"
        echo "$passed ${#still_failed[@]} ${#skipped[@]}" > "$temporary/SuiteCounts"
    fi
    if [ "${VN_SUITE_NO_SKIPS:-0}" = 1 ] && [ ${#skipped[@]} -gt 0 ]; then
        echo "a skipped test fails this run: ${skipped[*]}"
        return 1
    fi
    [ "$status" -eq 0 ]
}
