#!/usr/bin/env bash
# The shipped i686 build under Wine where this kernel refuses 32-bit Linux programs: the 32-bit Wine loader runs
# through qemu-i386, registered with binfmt_misc only inside a user and mount namespace of this script. Nothing
# outside sees the registration: another build's `wine64 wineboot` would otherwise emulate its 32-bit half, and
# its Makefile would take the emulated loader for a native one.
#
# Usage: tools/win32-stage.sh      (tools/run-tests.sh runs it as the win32 stage)
# Environment: BUILD, LOGS, DISPLAY (the dialogs need one), PYTHON (with pytest). The test programs and the end
# to end scenarios run side by side, each a process of its own (an emulated process uses one core).
# Writes "status passed failed skipped" to $LOGS/win32.result; exits 0 when all passed.
# Exit 77: the stage cannot run here (no emulator, or no private binfmt_misc); the reason is printed.
set -uo pipefail
source "$(dirname "$0")/winelayout/fixed-layout.sh"  # Wine without address-space randomisation
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
LOGS=${LOGS:-$BUILD/test-logs}
QEMU=${QEMU:-/usr/bin/qemu-i386-static}
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=${WINEDEBUG:--all}
RESULT=$LOGS/win32.result
BINFMT=/proc/sys/fs/binfmt_misc
# i386 ELF executables (e_ident class 32-bit, little endian; e_type executable or shared object; e_machine 3), as
# qemu's own binfmt set-up describes them. F: the kernel opens the emulator now, so the namespace's file system
# view does not matter when a program starts.
REGISTRATION=':halvernik-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$QEMU"':F'
mkdir -p "$LOGS"

if [[ ${1:-} != --inside ]]; then
    rm -f "$RESULT"
    if [[ ! -x $QEMU ]]; then
        echo "win32 stage skipped: $QEMU is missing (Debian package qemu-user-static)"; exit 77
    fi
    if [[ ! -x $WINE32 ]]; then
        echo "win32 stage skipped: the 32-bit Wine loader $WINE32 is missing (wine32:i386)"; exit 77
    fi
    # Never the machine's own binfmt_misc: without a private one the stage does not run at all.
    if ! unshare --user --map-root-user --mount sh -c "mount -t binfmt_misc binfmt_misc $BINFMT" >/dev/null 2>&1
    then
        echo "win32 stage skipped: binfmt_misc cannot be mounted in a private user and mount namespace here"
        exit 77
    fi
    exec unshare --user --map-root-user --mount bash "$0" --inside
fi

# ----- inside the namespace: this mount and its registration end with the last process in it
fail() { echo "win32: $*"; echo "FAILED 0 1 0" >"$RESULT"; exit 1; }
mount -t binfmt_misc binfmt_misc "$BINFMT" || fail "private binfmt_misc mount failed"
echo "$REGISTRATION" >"$BINFMT/register" || fail "qemu-i386 registration refused"
"$WINE32" --version >/dev/null 2>&1 || fail "the 32-bit Wine loader does not start under $QEMU"
[[ -n ${DISPLAY:-} ]] || fail "no DISPLAY (the dialog tests and the scenario need an X server)"

BIN32=$BUILD/win32/bin
TOOLS=$BUILD/win64/bin
for f in "$BIN32/Halvernik.exe" "$TOOLS/uidriver.exe"; do [[ -f $f ]] || fail "$f is not built"; done

# The booted prefix is kept between runs like the unit tests' one; each run works on a copy of it. `wine64
# wineboot` makes the 32-bit half too (emulated: minutes), and a prefix booted without the emulator lacks it, so
# this one is only ever made here.
TEMPLATE=$BUILD/win32-prefix
start=$SECONDS
if [[ ! -f $TEMPLATE/.halvernik-ready ]]; then
    echo "== win32: making the 64-bit prefix with its emulated 32-bit half ($TEMPLATE)"
    WINE=$WINE64 bash "$ROOT/tools/wine-prefix.sh" "$TEMPLATE" || fail "prefix creation failed"
    echo "   prefix made in $((SECONDS - start)) s"
fi
WORK=$BUILD/win32-run
PREFIX=$WORK/prefix
rm -rf "$WORK"
mkdir -p "$WORK"
cp -a "$TEMPLATE" "$PREFIX" || fail "copying the prefix failed"
cleanup() { WINEPREFIX=$PREFIX "$WINESERVER" -k >/dev/null 2>&1; return 0; }
trap cleanup EXIT
export WINEPREFIX=$PREFIX
"$WINESERVER" -p
# Wine's helper processes start with the first program and keep its output handles: start them on /dev/null.
"$WINE64" cmd /c exit </dev/null >/dev/null 2>&1

passed=0 failed=0 skipped=0

# Each lane's limit in seconds, well above what it takes on an 8-core machine that other work keeps busy: there the
# test programs' lanes took 170 to 400 s, the ones that start emulated processes (schtasks, the settings writers)
# 460 to 670 s, the scenarios 580 to 800 s. A lane that stalls is cut at its limit (timeout ends its whole process
# group: the emulated program too) and shown with its log's end. The command line's lane starts the test program
# again for each of its five fault tests (an emulated start each): 494 s there.
declare -A LIMITS=(
    [halvernik]=900 [halvernik-cmd]=1500 [halvernik-watch]=900 [halvernik-dialog]=900 [mode]=900 [mode-task]=900
    [network]=900 [kvx3link]=900
    [mode-scheduler]=1200 [nimbrel]=1200 [nimbrel-writer]=1200 [e2e]=1500
)
was_cut() { (($1 == 124 || $1 == 137)); }  # timeout's exit codes when it cut the command (TERM, then KILL)

# ----- 2 and 3. the shipped files end to end, and Pendrill starting Halvernik as the task does. They run beside
# the test programs, in prefixes of their own copied from the template.
run_e2e() {
    local begin=$SECONDS rc
    # Only the product's programs are 32-bit; the UI driver and the other test tools stay 64-bit, or every
    # driver call would cost an emulated process start.
    (cd "$ROOT" && HALVERNIK_BIN=$BIN32 HALVERNIK_TOOLS_BIN=$TOOLS HALVERNIK_TEMPLATE_PREFIX=$TEMPLATE \
        WINE=$WINE64 timeout --kill-after=20 "${LIMITS[e2e]}" "$PYTHON" -m pytest -q -p no:cacheprovider -rs \
        tests/e2e/win32_smoke.py) </dev/null >"$LOGS/win32-e2e.log" 2>&1
    rc=$?
    echo "$rc $((SECONDS - begin))" >"$LOGS/win32-e2e.log.rc"
}

# ----- 1. the unit and component test programs: each once, in one Wine process, not one per test
# A test program's closing lines: "[  PASSED  ] 12 tests.", "[  SKIPPED ] 1 test, listed below:",
# "[  FAILED  ] 2 tests, listed below:".
gtest_count() {  # log word
    grep -E "^\[  $2 *\] [0-9]+ tests?[,.]" "$1" | tail -1 | sed -E 's/^\[[^]]*\] ([0-9]+).*/\1/'
}
# Each runs in its component's build folder, as ctest runs it.
run_gtest() {  # name exe [gtest arguments]
    local name=$1 exe=$2 log=$LOGS/win32-$1.log begin=$SECONDS rc
    shift 2
    # A crash would start winedbg, itself emulated and slow to give up: the program ends at once instead.
    (cd "$BUILD/win32/tests/unit/${name%%-*}" &&
        WINEDLLOVERRIDES=winedbg.exe=d timeout --kill-after=20 "${LIMITS[$name]}" "$WINE64" "$exe" "$@") \
        </dev/null >"$log" 2>&1
    rc=$?
    echo "$rc $((SECONDS - begin))" >"$log.rc"
}
declare -A GTESTS=(
    [halvernik]=$BUILD/win32/bin/halvernik_tests.exe
    [mode]=$BUILD/win32/tests/unit/mode/mode_tests.exe
    [network]=$BUILD/win32/tests/unit/network/network_tests.exe
    [kvx3link]=$BUILD/win32/tests/unit/kvx3link/kvx3link_tests.exe
    [nimbrel]=$BUILD/win32/tests/unit/nimbrel/nimbrel_tests.exe
)
for name in "${!GTESTS[@]}"; do [[ -f ${GTESTS[$name]} ]] || fail "${GTESTS[$name]} is not built"; done
rm -f "$LOGS/win32-e2e.log.rc"
e2e_pid=
if [[ -n ${PYTHON:-} ]]; then run_e2e & e2e_pid=$!; fi
echo "== win32: unit and component test programs"
unit_start=$SECONDS
# The emulator's fault: once a second thread exists in a 32-bit process (Wine starts some of its own), an exception
# raised and unwound in the main thread (OutputDebugStringA raises one inside Wine's 32-bit kernel32) reads the other
# thread's TEB: by all signs qemu-i386 keeps the thread-area entries behind %fs and %gs in one table for all threads.
# The process dies in Wine's code ("qemu: uncaught target signal 11", or an illegal instruction in call_thread_func or
# kernel32's unwind_target). A twenty-line program with one idle thread and one OutputDebugStringA dies the same way
# under the emulator, with none of our code in it. Steering Wine to a per-thread LDT selector for %fs (a preloaded
# library taking the free thread-area entries first) did not save it: the C library's own %gs entry is shared the
# same way.
# So the test programs start no thread of their own where they can avoid it: GoogleTest's SCOPED_TRACE would start
# a watcher thread at its first use (the tables name their cases with fakes::CaseTrace instead), and the real IP
# helper starts threads of the system's own (the fakes answer for the adapters and the hub entry). Either one made
# the event tests die ("wine: Unhandled illegal instruction", "qemu: uncaught target signal 11") or hang.
# The groups that died that way before (the resume task's SchTask*/RestartPathTest, whose definition writer sends
# each rewritten line to OutputDebugStringA, and the main dialog's Watch and MainDialog) run in lanes of their own,
# so that one that still meets the fault takes no other test with it.
TASK='SchTask*:RestartPathTest.*:SessionEndRestart.*'
WATCH='Watch.*'
MAIN_DIALOG='MainDialog.*'
# The command line's tests pass in a process of their own but die after the other suites in the same process
# ("Unhandled illegal instruction at address 0001A904" in another thread's name), the same emulator fault. Their
# process runs after the other one, never beside it: both take the program's single-instance mutex (Startup's
# first copy would otherwise find a command line holding it and hand over, as it should).
OWN_PROCESS='CommandRun.*'
# The prefix has one launcher copy (c:\Users\Default\Pendrill.exe): the resume task's tests write and delete it, a
# resumed run's dialog deletes it, and the check holds a trial copy there for as long as it runs. ctest keeps those
# tests apart with its lock launcher_copy; here the lanes that run them take this lock, one lane at a time.
LAUNCHER_COPY_LOCK=$WORK/launcher-copy.lock
locked() { { flock 9 && "$@"; } 9>"$LAUNCHER_COPY_LOCK"; }
lanes=()
{
    run_gtest halvernik "${GTESTS[halvernik]}" --gtest_filter="-$WATCH:$MAIN_DIALOG:$OWN_PROCESS"
    # The same program, so one after the other, never beside each other.
    locked run_gtest halvernik-cmd "${GTESTS[halvernik]}" --gtest_filter="$OWN_PROCESS"
    locked run_gtest halvernik-watch "${GTESTS[halvernik]}" --gtest_filter="$WATCH"
    locked run_gtest halvernik-dialog "${GTESTS[halvernik]}" --gtest_filter="$MAIN_DIALOG"
} & lanes+=($!)
# The Task Scheduler's tests start threads of their own and leave Wine's RPC threads behind, which would expose
# the tests after them to the fault above: a process of their own. Their first test starts schtasks twice (minutes
# when emulated).
SCHEDULER='TaskPresenceTest.*'
run_gtest mode "${GTESTS[mode]}" --gtest_filter="-$TASK:$SCHEDULER" & lanes+=($!)
locked run_gtest mode-task "${GTESTS[mode]}" --gtest_filter="$TASK" & lanes+=($!)
run_gtest mode-scheduler "${GTESTS[mode]}" --gtest_filter="$SCHEDULER" & lanes+=($!)
for name in network kvx3link; do run_gtest "$name" "${GTESTS[$name]}" & lanes+=($!); done
# The settings library's two tests with writer processes take several emulated process starts each: one of them
# gets a process of its own, so the longest lane is not twice as long as the others.
KILLED_WRITER='NimbrelSettings.WriterKilledAtAnyMomentLeavesAWholeFile'
run_gtest nimbrel "${GTESTS[nimbrel]}" --gtest_filter="-$KILLED_WRITER" & lanes+=($!)
run_gtest nimbrel-writer "${GTESTS[nimbrel]}" --gtest_filter="$KILLED_WRITER" & lanes+=($!)
wait "${lanes[@]}"
for name in halvernik halvernik-cmd halvernik-watch halvernik-dialog mode mode-task mode-scheduler network kvx3link \
    nimbrel nimbrel-writer; do
    log=$LOGS/win32-$name.log
    read -r rc secs <"$log.rc"
    p=$(gtest_count "$log" PASSED); f=$(gtest_count "$log" FAILED); s=$(gtest_count "$log" SKIPPED)
    p=${p:-0}; f=${f:-0}; s=${s:-0}
    # A program that ended without its closing lines (killed, crashed) failed, whatever its exit code.
    ended=1
    if (((rc != 0 || p + f + s == 0) && f == 0)); then f=1 ended=0; fi
    printf '   %-14s %3s passed, %s failed, %s skipped  %5s s%s\n' "$name" "$p" "$f" "$s" "$secs" \
        "$(was_cut "$rc" && echo "  (cut at its limit of ${LIMITS[$name]} s, log $log)" ||
            { ((rc)) && echo "  (exit $rc, log $log)"; })"
    if ((f)); then grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u | sed 's/^/     /'; fi
    if ((!ended)); then tail -n 20 "$log" | sed 's/^/     | /'; fi
    passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
done
# The export table against the contract is read from the file, no Wine (not through ctest, whose test discovery
# would start every test program once more under the emulator).
if cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$BIN32/Nimbrel.dll" -DDEF="$ROOT/halvernik/libs/Nimbrel.def" \
    -P "$ROOT/tests/unit/nimbrel/check_exports.cmake" >"$LOGS/win32-exports.log" 2>&1; then
    passed=$((passed + 1))
else
    failed=$((failed + 1)); echo "   nimbrel exports: FAILED (log $LOGS/win32-exports.log)"
fi
echo "   unit stage $((SECONDS - unit_start)) s"

echo "== win32: end to end on the shipped files"
[[ -n $e2e_pid ]] && wait "$e2e_pid"
if [[ -z ${PYTHON:-} ]]; then
    echo "   pytest is not installed (python3-pytest)"; failed=$((failed + 1))
else
    read -r rc secs <"$LOGS/win32-e2e.log.rc" || { rc=1 secs=?; }
    sed 's/^/   /' "$LOGS/win32-e2e.log"
    if was_cut "$rc"; then echo "   end to end cut at its limit of ${LIMITS[e2e]} s"; fi
    line=$(grep -E '^(=+ )?[0-9]+ (passed|failed|skipped|error|errors)' "$LOGS/win32-e2e.log" | tail -1)
    count() { grep -oE "[0-9]+ $1" <<<"$line" | head -1 | cut -d' ' -f1; }
    p=$(count passed); f=$(count failed); e=$(count 'errors?'); s=$(count skipped)
    f=$(( ${f:-0} + ${e:-0} ))
    if ((rc != 0 && f == 0)); then f=1; fi
    passed=$((passed + ${p:-0})); failed=$((failed + f)); skipped=$((skipped + ${s:-0}))
    echo "   end to end $secs s"
fi

status=passed
((failed)) && status=FAILED
echo "$status $passed $failed $skipped" >"$RESULT"
((failed == 0))
