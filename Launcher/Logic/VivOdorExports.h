// The plug-in library's five exports and the reply callback, with C
// linkage. The calling-convention macro of the Windows build is empty here.
// The host ignores every result. Plain C up to the host's own constants, so
// a plug-in written in C checks its exports against it.
#ifndef LAUNCHER_LOGIC_VIVODOR_EXPORTS_H_
#define LAUNCHER_LOGIC_VIVODOR_EXPORTS_H_

#include <stdint.h>

#define VIVODOR_CALL

#ifdef __cplusplus
extern "C" {
#endif

// Called by the plug-in on its own threads with replies of type 1002/1003.
typedef void(VIVODOR_CALL* VivOdorReplyCallbackFn)(int32_t type,
                                                   const char* data,
                                                   int32_t length,
                                                   uint64_t user_value);

typedef int32_t(VIVODOR_CALL* VivOdor_StartFn)(VivOdorReplyCallbackFn callback,
                                               uint64_t user_value);
typedef int32_t(VIVODOR_CALL* VivOdor_StopFn)(void);
// |text| is zero-terminated; |length| counts bytes without the terminator.
typedef int32_t(VIVODOR_CALL* VivOdor_SendMsgFn)(int32_t type,
                                                 const char* text,
                                                 int32_t length);
typedef int32_t(VIVODOR_CALL* VivOdor_PostEventFn)(int32_t event,
                                                   uint64_t value);
// Texts in the ANSI code page, zero-terminated; lengths in bytes without
// the terminator. |review| is 1 while the channel is in review.
// |exit_event| is a file descriptor (all bits set: none) that becomes
// readable when the launcher's exit begins; the host owns it
// (docs/plugin.md).
typedef int32_t(VIVODOR_CALL* VivOdor_SetBaseInfoFn)(
    const char* channel, int32_t channel_length, const char* version,
    int32_t version_length, uint64_t exit_event, int32_t review);

#ifdef __cplusplus
}  // extern "C"

constexpr const char kVivOdorLibraryName[] = "libVornUI.so";
constexpr int32_t PLUGIN_MSG_PAGE = 1001;
constexpr int32_t PLUGIN_MSG_REPLY = 1002;
constexpr int32_t PLUGIN_MSG_NOTIFY = 1003;
#endif  // __cplusplus

#endif  // LAUNCHER_LOGIC_VIVODOR_EXPORTS_H_
