#!/usr/bin/env bash
# Runs every test stage on an already built tree: native sanitizer tests, Windows unit tests under Wine, end-to-end
# tests; prints a summary and exits non-zero when anything failed.
# Environment: BUILD (default ./build), JOBS, WINE (default /usr/lib/wine/wine64), PYTEST_ARGS (extra arguments),
# STAGES (default "native unit e2e win32"), SKIP_WIN32=1 (leaves out the emulated win32 stage), E2E_WORKERS (the
# end-to-end tests' parallel pytest workers, default one per core; 1 runs them one after another).
set -uo pipefail
source "$(dirname "$0")/winelayout/fixed-layout.sh"  # Wine without address-space randomisation
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=$(dirname "$WINE")/wineserver
RUN_ARCH=${RUN_ARCH:-win64}
export WINEDEBUG=${WINEDEBUG:--all}
export HALVERNIK_BIN=${HALVERNIK_BIN:-$BUILD/$RUN_ARCH/bin}
export HALVERNIK_BIN32=${HALVERNIK_BIN32:-$BUILD/win32/bin}
LOGS=$BUILD/test-logs
mkdir -p "$LOGS"

# pytest belongs to the system Python (python3-pytest); a python3 earlier on PATH may lack it.
PYTHON=
for p in /usr/bin/python3 python3; do
    if "$p" -c 'import pytest' >/dev/null 2>&1; then PYTHON=$p; break; fi
done

declare -a NAMES RESULTS TIMES
total_pass=0 total_fail=0 total_skip=0 failed_stage=0 no_tests_stage=0

record() {  # name status passed failed skipped seconds
    # A stage run in the background hands its results to the foreground through a file.
    if [[ -n ${RECORD_TO:-} ]]; then printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$RECORD_TO"; return 0; fi
    NAMES+=("$1"); RESULTS+=("$2: $3 passed, $4 failed, $5 skipped"); TIMES+=("$6")
    total_pass=$((total_pass + $3)); total_fail=$((total_fail + $4)); total_skip=$((total_skip + $5))
    [[ $2 == FAILED ]] && failed_stage=1
    [[ $2 == "NO TESTS" ]] && no_tests_stage=1
    return 0
}

# ctest's closing line: "100% tests passed, 0 tests failed out of 12"; skipped tests are listed as "(Skipped)".
run_ctest() {  # name build-dir [env...]
    local name=$1 dir=$2 log=$LOGS/$1.log start=$SECONDS rc
    shift 2
    if [[ ! -f $dir/CTestTestfile.cmake ]]; then
        echo "== $name: $dir is not configured"; record "$name" FAILED 0 1 0 0; return
    fi
    echo "== $name"
    # The full log stays in $LOGS; the screen gets failures, their output and the totals.
    env "$@" ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600 >"$log" 2>&1
    rc=$?
    grep -vE '^ +Start +[0-9]+: |Passed +[0-9.]+ sec$|^Internal ctest changing|^Test project ' "$log"
    local line total failed skipped
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line"); total=${total:-0}
    failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line"); failed=${failed:-0}
    skipped=$(grep -cE '\(Skipped\)' "$log")
    if ((rc != 0 && failed == 0)); then failed=1; total=$((total + 1)); fi
    local status=passed
    ((failed > 0)) && status=FAILED
    ((total == 0 && rc == 0)) && status="NO TESTS"
    record "$name" "$status" $((total - failed - skipped)) "$failed" "$skipped" $((SECONDS - start))
}

# A private X server for everything that opens a window; the caller's desktop stays untouched.
XVFB_PID=
start_xvfb() {
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [[ -s $fdfile ]] && break
        sleep 0.1
    done
    if [[ -s $fdfile ]]; then
        export DISPLAY=:$(head -1 "$fdfile")
    else
        echo "warning: Xvfb did not start; tests that open windows will fail" >&2
    fi
    rm -f "$fdfile"
}

CTEST_PREFIX=$BUILD/ctest-prefix
WIN32_PID=
# Ends a background stage with everything it started (its commands ignore SIGINT, being run in the background).
end_tree() {  # pid
    local child
    for child in $(pgrep -P "$1"); do end_tree "$child"; done
    kill "$1" 2>/dev/null
}
cleanup() {
    [[ -n $WIN32_PID ]] && end_tree "$WIN32_PID"
    [[ -d $CTEST_PREFIX ]] && WINEPREFIX=$CTEST_PREFIX "$WINESERVER" -k >/dev/null 2>&1
    [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
    return 0
}
trap cleanup EXIT

STAGES=${STAGES:-native unit e2e win32}
if [[ ${SKIP_WIN32:-} == 1 ]]; then STAGES=${STAGES//win32/}; fi
want() { [[ " $STAGES " == *" $1 "* ]]; }
stage_start=$SECONDS
if want native; then
    run_ctest native "$BUILD/native" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
fi

# The end-to-end tests start an Xvfb of their own (one per worker); this one serves the unit and win32 stages.
if want unit || want win32; then start_xvfb; fi
if want unit; then
    echo "== preparing the Wine prefix for unit tests ($CTEST_PREFIX)"
    bash "$ROOT/tools/wine-prefix.sh" "$CTEST_PREFIX"
    WINEPREFIX=$CTEST_PREFIX "$WINESERVER" -p
    # Wine's helper processes (services, desktop) start with the first program and inherit its output: start
    # them here on /dev/null, or ctest would wait for ever on a pipe they hold open.
    WINEPREFIX=$CTEST_PREFIX "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
    run_ctest "$RUN_ARCH" "$BUILD/$RUN_ARCH" WINEPREFIX="$CTEST_PREFIX"
    WINEPREFIX=$CTEST_PREFIX "$WINESERVER" -k >/dev/null 2>&1
fi

run_pytest() {
    local start=$SECONDS rc line p f e s workers=${E2E_WORKERS:-$(nproc)} parallel=()
    echo "== e2e"
    if [[ -z $PYTHON ]]; then
        echo "pytest is not installed (python3-pytest)"
        record e2e FAILED 0 1 0 0
        return
    fi
    # Most of the stage's time is the programs' own timers running out, so the tests run side by side
    # (pytest-xdist), each worker with its own Xvfb, template prefix and temporary folders. The tests that share a
    # module's fixtures (a prefix, a box, the built packages) stay together on one worker (tests/e2e/conftest.py).
    if ((workers > 1)); then
        if "$PYTHON" -c 'import xdist' >/dev/null 2>&1; then
            parallel=(-n "$workers" --dist loadgroup)
        else
            echo "note: pytest-xdist is not installed (python3-pytest-xdist); the tests run one after another"
        fi
    fi
    # shellcheck disable=SC2086
    (cd "$ROOT" && env -u DISPLAY "$PYTHON" -m pytest -q -p no:cacheprovider -rs "${parallel[@]}" tests/e2e \
        ${PYTEST_ARGS:-}) 2>&1 | tee "$LOGS/e2e.log"
    rc=${PIPESTATUS[0]}
    line=$(grep -E '^(=+ )?[0-9]+ (passed|failed|skipped|error|errors|deselected|xfailed|xpassed)|no tests ran' \
        "$LOGS/e2e.log" | tail -1)
    count() { grep -oE "[0-9]+ $1" <<<"$line" | head -1 | cut -d' ' -f1; }
    p=$(count passed); f=$(count failed); e=$(count 'errors?'); s=$(count skipped)
    p=${p:-0}; f=$(( ${f:-0} + ${e:-0} )); s=${s:-0}
    case $rc in
        0) record e2e passed "$p" "$f" "$s" $((SECONDS - start)) ;;
        5) record e2e "NO TESTS" 0 0 0 $((SECONDS - start)) ;;
        *) ((f == 0)) && f=1; record e2e FAILED "$p" "$f" "$s" $((SECONDS - start)) ;;
    esac
}
# The shipped i686 build. Where the 32-bit Wine loader runs natively, its test programs run through ctest as the
# 64-bit ones do (every test, in the same lanes and locks) and the shipped files end to end beside the 64-bit
# test tools; elsewhere the whole stage runs with that loader emulated (tools/win32-stage.sh).
WINE32_NATIVE=${WINE32_NATIVE-$(bash "$ROOT/tools/wine32-native.sh")}
run_win32_native() {
    local start=$SECONDS rc line p f e s
    echo "== win32 (the 32-bit Wine loader runs natively here)"
    bash "$ROOT/tools/wine-prefix.sh" "$CTEST_PREFIX"
    WINEPREFIX=$CTEST_PREFIX "$WINESERVER" -p
    WINEPREFIX=$CTEST_PREFIX "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
    run_ctest win32-unit "$BUILD/win32" WINEPREFIX="$CTEST_PREFIX"
    WINEPREFIX=$CTEST_PREFIX "$WINESERVER" -k >/dev/null 2>&1
    start=$SECONDS
    echo "== win32-e2e"
    (cd "$ROOT" && HALVERNIK_BIN=$BUILD/win32/bin HALVERNIK_TOOLS_BIN=$BUILD/win64/bin WINE=$WINE \
        "$PYTHON" -m pytest -q -p no:cacheprovider -rs tests/e2e/win32_smoke.py) </dev/null 2>&1 |
        tee "$LOGS/win32-e2e.log"
    rc=${PIPESTATUS[0]}
    line=$(grep -E '^(=+ )?[0-9]+ (passed|failed|skipped|error|errors)' "$LOGS/win32-e2e.log" | tail -1)
    count() { grep -oE "[0-9]+ $1" <<<"$line" | head -1 | cut -d' ' -f1; }
    p=$(count passed); f=$(count failed); e=$(count 'errors?'); s=$(count skipped)
    p=${p:-0}; f=$(( ${f:-0} + ${e:-0} )); s=${s:-0}
    if ((rc != 0 && f == 0)); then f=1; fi
    record win32-e2e "$( ((f)) && echo FAILED || echo passed)" "$p" "$f" "$s" $((SECONDS - start))
}
run_win32() {
    local start=$SECONDS rc status passed failed skipped
    if [[ $WINE32_NATIVE == yes ]]; then
        run_win32_native
        return
    fi
    echo "== win32"
    BUILD=$BUILD LOGS=$LOGS PYTHON=$PYTHON bash "$ROOT/tools/win32-stage.sh" 2>&1 | tee "$LOGS/win32.log"
    rc=${PIPESTATUS[0]}
    if ((rc == 77)); then
        record win32 skipped 0 0 1 $((SECONDS - start))
        return
    fi
    if ! read -r status passed failed skipped <"$LOGS/win32.result" 2>/dev/null; then
        status=FAILED passed=0 failed=1 skipped=0
    fi
    if ((rc != 0)) && [[ $status != FAILED ]]; then status=FAILED; ((failed == 0)) && failed=1; fi
    record win32 "$status" "$passed" "$failed" "$skipped" $((SECONDS - start))
}
# The win32 stage is mostly emulated processes waiting on one core each, the e2e stage mostly timers: with both to
# run, the win32 stage starts in the background as the e2e stage starts, on the X server started above, and its
# screen output and results follow the e2e stage's in the usual order.
if want e2e && want win32; then
    win32_screen=$LOGS/.win32-screen
    win32_records=$LOGS/.win32-records
    rm -f "$win32_screen" "$win32_records"
    (RECORD_TO=$win32_records; run_win32) </dev/null >"$win32_screen" 2>&1 &
    WIN32_PID=$!
    run_pytest
    kill -0 "$WIN32_PID" 2>/dev/null && echo "== waiting for the win32 stage"
    wait "$WIN32_PID"
    WIN32_PID=
    cat "$win32_screen"
    if [[ -s $win32_records ]]; then
        while IFS=$'\t' read -r name status passed failed skipped secs; do
            record "$name" "$status" "$passed" "$failed" "$skipped" "$secs"
        done <"$win32_records"
    else
        echo "win32: the stage ended without a result"; record win32 FAILED 0 1 0 0
    fi
    rm -f "$win32_screen" "$win32_records"
else
    if want e2e; then run_pytest; fi
    if want win32; then run_win32; fi
fi

echo
echo "== summary"
for i in "${!NAMES[@]}"; do
    printf '  %-8s %-44s %5ss\n' "${NAMES[$i]}" "${RESULTS[$i]}" "${TIMES[$i]}"
done
printf '  %-8s %-44s %5ss\n' all "" $((SECONDS - stage_start))
echo "Total: $total_pass passed, $total_fail failed, $total_skip skipped"
if ((failed_stage)); then exit 1; fi
# A stage without tests is only a failure when no stage ran any.
if ((no_tests_stage && total_pass == 0)); then
    echo "no tests ran"; exit 1
fi
exit 0
