// The Win32-style message model on the window thread's GTK main loop.
// One thread, the one that called InitWindowThread, owns every window and
// the one message queue; posted messages and thread messages are delivered
// in posting order, native events are sent to windows as they happen.
#ifndef JRN_PLATFORM_KIT_MESSAGE_LOOP_H_
#define JRN_PLATFORM_KIT_MESSAGE_LOOP_H_

#include <vector>

#include "platform/kit/types.h"

namespace jrn::kit {

// Initialises GTK on the calling thread and makes it the window thread.
// False (with nothing changed) when there is no display. Idempotent on the
// same thread.
bool InitWindowThread();
bool IsWindowThread();
ThreadId GetCurrentThreadId();
ThreadId GetWindowThreadId();  // 0 before InitWindowThread

// Any thread. False when |hwnd| is not a live window.
bool PostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Any thread; from another thread it waits until the window thread has
// handled the message. 0 when |hwnd| is not a live window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// A message without window for the window thread's loop. False when
// |thread| is not the window thread.
bool PostThreadMessage(ThreadId thread, UINT message, WPARAM wparam,
                       LPARAM lparam);
// Queues WM_QUIT with |exit_code| behind the messages already queued.
void PostQuitMessage(int exit_code);

// Window thread. Runs the GTK main loop until a message is queued and
// takes it; false when it is WM_QUIT. Messages sent from other threads are
// handled inside and never returned.
bool GetMessage(MSG* msg);
// Window thread. Like GetMessage without waiting: runs pending GTK events
// once, then takes a queued message if there is one (false when none).
bool PeekMessage(MSG* msg);
// Window thread. Delivers a window message to its window's handler (and
// drops it when the window is gone); thread messages are ignored.
LRESULT DispatchMessage(const MSG& msg);
// Window thread. Removes the queued thread messages numbered |message|
// and hands them back (for a loop that must free what they carry).
std::vector<MSG> TakeThreadMessages(UINT message);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_MESSAGE_LOOP_H_
