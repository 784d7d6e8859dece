// Worker threads started like _beginthreadex and waited for like
// WaitForMultipleObjects with "wait all" and a time-out.
// Start, WaitAll and Close belong to the owning thread.
#ifndef JRN_PLATFORM_OS_THREAD_GROUP_H_
#define JRN_PLATFORM_OS_THREAD_GROUP_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace jrn::platform {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Waits for the threads without a bound if Close was not called.
  ~ThreadGroup();

  // False when the thread could not be started.
  bool Start(std::function<void()> body);
  // True once every started thread has returned from its body; false when
  // |timeout_ms| passed first (INFINITE waits without a bound).
  bool WaitAll(uint32_t timeout_ms);
  // Joins the ended threads (CloseHandle of each).
  void Close();
  size_t size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable ended_;
  size_t running_ = 0;
};

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_THREAD_GROUP_H_
