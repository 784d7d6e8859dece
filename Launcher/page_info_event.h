// The unnamed auto-reset event that tells the main window the main page's
// "Last-Modified" is known. Shared by the window thread and the probe
// thread; once closed it is never signalled again.
#ifndef LAUNCHER_PAGE_INFO_EVENT_H_
#define LAUNCHER_PAGE_INFO_EVENT_H_

#include <condition_variable>
#include <mutex>

class PageInfoEvent {
 public:
  // Any thread. Does nothing after Close.
  void Signal();
  // True when signalled within |timeout_ms|; resets the event (auto-reset).
  bool Wait(int timeout_ms);
  void Close();

 private:
  std::mutex lock_;
  std::condition_variable signalled_cv_;
  bool signalled_ = false;
  bool closed_ = false;
};

#endif  // LAUNCHER_PAGE_INFO_EVENT_H_
