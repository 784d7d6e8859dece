// A plug-in library that crashes the launcher on purpose: VivOdor_Start
// writes through a null pointer from a function of its own, so the dump's
// stack names it. Built only with the tests; copied beside a launcher as
// "libVornUI.so" by the crash reporter's end-to-end test.
#include <cstdint>

#include "Launcher/Logic/VivOdorExports.h"

#define CRASH_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

volatile int* g_nowhere = nullptr;

// Not inlined, not cloned (an optimised build would give the symbol file a
// renamed copy) and not a tail call, so the frame stays in the stack under
// its own name.
__attribute__((noipa)) int CrashForTheReport(int value) {
  *g_nowhere = value;
  return value + 1;
}

}  // namespace

CRASH_PLUGIN_EXPORT int32_t VivOdor_Start(VivOdorReplyCallbackFn, uint64_t) {
  const int result = CrashForTheReport(27);
  return result > 0 ? 1 : 0;
}
CRASH_PLUGIN_EXPORT int32_t VivOdor_Stop() { return 1; }
CRASH_PLUGIN_EXPORT int32_t VivOdor_SendMsg(int32_t, const char*, int32_t) { return 1; }
CRASH_PLUGIN_EXPORT int32_t VivOdor_PostEvent(int32_t, uint64_t) { return 1; }
CRASH_PLUGIN_EXPORT int32_t VivOdor_SetBaseInfo(const char*, int32_t, const char*, int32_t,
                                                uint64_t, int32_t) {
  return 1;
}
