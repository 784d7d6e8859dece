#!/usr/bin/env bash
# The sanitizer suites (CI runs both):
#   asan  the suite under AddressSanitizer + UndefinedBehaviorSanitizer,
#         built with -O1 in build-asan; the WebKit labels (engine, bridge,
#         browser, ui, e2e) are left out by default to keep CI within its
#         time, and crash too: its victims fault on purpose, deep inside
#         what the sanitizers' own signal and stack handling expects
#         (JRN_ASAN_LABELS='' runs every label); then the use-after-close
#         cases of the ui and browser labels (asan-close runs only those)
#   tsan  the thread-heavy tests under ThreadSanitizer in build-tsan: base
#         timers, callbacks, buffer queue and logging; the plug-in host, its
#         workers, completion port and call gate; the kit's task loop and
#         class sockets; the crash handler's dump paths; the loopback
#         proxy (admission, floods, upgrades)
#   scripts/ci-sanitizers.sh [asan|asan-close|tsan|all] [ctest args...]
# A sanitizer report fails its test, so it fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
[ $# -gt 0 ] && shift
jobs=${JRN_JOBS:-$(nproc)}
source "$root/scripts/ccache-env.sh"

"$root/scripts/install-deps.sh"
source "$root/scripts/xvfb.sh"
ensure_display

# The launcher's own crash handler must see the faults the crash tests
# cause, so the sanitizers leave the fault signals alone. Leaks of GTK and
# WebKit at exit are not the launcher's (the fuzz runs check leaks).
# WebKit's web processes load the instrumented extension without the
# runtime first in line.
export ASAN_OPTIONS="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:allow_user_segv_handler=1:detect_leaks=0:verify_asan_link_order=0:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$root/scripts/tsan-suppressions.txt"

status=0
configure_asan() {
  cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJRN_SANITIZE=address \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DJRN_BUILD_BENCHES=OFF >/dev/null
}
run_asan() {
  local build=$root/build-asan t0=$SECONDS
  configure_asan
  local labels=${JRN_ASAN_LABELS-base|settings|network|plugin|update|kit|fuzz}
  local select=() targets=()
  if [ -n "$labels" ]; then
    select=(-L "^($labels)\$")
    # Only the test folders of those labels and the stand-ins they start.
    local area
    for area in ${labels//|/ }; do
      [ -f "$root/tests/$area/CMakeLists.txt" ] && targets+=(--target "tests/$area/all")
    done
    targets+=(--target standins/all)
  fi
  cmake --build "$build" -j "$jobs" "${targets[@]}"
  echo "== asan build: $((SECONDS - t0)) s"
  t0=$SECONDS
  (cd "$build" && ctest --output-on-failure -j "$jobs" "${select[@]}" "$@") || status=1
  echo "== asan suite: $((SECONDS - t0)) s"
  # With every label, the close cases have just run among them.
  [ -n "$labels" ] && run_asan_close "$@"
  return 0
}

# Windows, browsers and web processes closed while work for them is still
# on its way: these pass only if nothing touches what the close freed, which
# only the sanitizer sees. WebKit's labels are otherwise left out.
asan_close_programs=(browser_rules_test browser_webkit_test osr_webkit_test web_process_kill_test
                     custom_service_window_test main_window_test)
asan_close_cases=(
  'BrowserRulesTest\.(CloseBrowserWaitsUntilGoneThenTheIdentifierIsUnknown|AnEngineThatNeverAnswersCannotHangTheClose|AllBrowsersClosedGoesOnceToTheFirstDelegateAfterTheLast)'
  'BrowserWebKitTest\.(CloseBrowserWaitsWhileTheLoopTurnsAndAllClosedComesOnce|APageThatHangsOnUnloadCannotHangTheClose|APageNavigatingInALoopLeavesTheWindowResponsiveAndClosable)'
  'OsrWebKitTest\.ZeroHugeAndStormingSizesAndPaintsAfterCloseAreHarmless'
  'WebProcessKillTest\.(KilledWhileClosingTheCloseStillEnds|RepliesToADeadPageAreDroppedAndTheReloadedPageAnswers)'
  'CustomServiceWindowTest\.(CloseButtonClosesBrowserAndWindowAndTellsTheOwnerOnce|AltF4ClosesBrowserAndWindowAndTellsTheOwner|ThousandClosesCloseOnceAndTellTheOwnerOnce|LauncherExitClosesTheChatWithoutTellingTheOwner|CloseWhileTheBrowserIsBeingMadeStillClosesIt)'
  'MainWindowTest\.(ExitRunsItsStepsInOrderAndEndsTheLoop|CustomerServiceOpensOnTheDefaultOrTheGivenAddressAndClosesAtExit)'
)
run_asan_close() {
  local build=$root/build-asan t0=$SECONDS
  # The main window's tests load the sample plug-in; every browser loads
  # the web-process extension.
  cmake --build "$build" -j "$jobs" --target "${asan_close_programs[@]}" vornui_sample \
    jrn_engine_extension
  local cases
  cases="^($(IFS='|'; echo "${asan_close_cases[*]}"))\$"
  (cd "$build" && ctest --output-on-failure -j "$jobs" -L '^(ui|browser)$' -R "$cases" "$@") ||
    status=1
  echo "== asan close cases: $((SECONDS - t0)) s"
}

tsan_programs=(base_plumbing_test base_logging_test plugin_host_test kit_window_test crash_dump_test
               proxy_admission_test proxy_upgrade_test)
tsan_cases='^(TimerTest|CallbackTest|RefCountedTest|BufferQueueTest|LoggingTest|FileSink[A-Za-z]*Test|DebugTraceTest|CompletionPortTest|MessageWorkerPoolTest|VivOdorReplyCallbackTest|VivOdorHostTest|PluginFaultTest|PluginExitHandleTest|PollableEventTest|PluginCallGate[A-Za-z]*|TaskLoopTest|ClassSocketTest|MiniDumpPathTest|ProxyAdmissionTest|ProxyUpgradeTest)\.'
run_tsan() {
  local build=$root/build-tsan t0=$SECONDS
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJRN_SANITIZE=thread \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DJRN_BUILD_BENCHES=OFF >/dev/null
  # The plug-in tests load the sample plug-in.
  cmake --build "$build" -j "$jobs" --target "${tsan_programs[@]}" vornui_sample
  echo "== tsan build: $((SECONDS - t0)) s"
  t0=$SECONDS
  (cd "$build" && ctest --output-on-failure -j "$jobs" -R "$tsan_cases" "$@") || status=1
  echo "== tsan suite: $((SECONDS - t0)) s"
}

case $which in
  asan) run_asan "$@" ;;
  asan-close) configure_asan; run_asan_close "$@" ;;
  tsan) run_tsan "$@" ;;
  all) run_asan "$@"; run_tsan "$@" ;;
  *) echo "usage: $0 [asan|asan-close|tsan|all] [ctest args...]" >&2; exit 2 ;;
esac
exit $status
