// Helpers of the plug-in host tests: a log capture, a reply recorder, the
// sample library's record file and control file.
#ifndef TESTS_PLUGIN_PLUGIN_TEST_SUPPORT_H_
#define TESTS_PLUGIN_PLUGIN_TEST_SUPPORT_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/Logic/VivOdorReplyCallback.h"
#include "tests/support/temp_dir.h"

namespace plugin_test {

// Every log line since the last Clear (one process-wide sink at INFO).
class LogCapture {
 public:
  static LogCapture& Get();
  void Clear();
  bool Contains(const std::string& text) const;
  std::string All() const;

  struct Sink;

 private:
  LogCapture();
  Sink* sink_;
};

struct Reply {
  int32_t type;
  std::string data;
  long tid;  // kernel thread id, as the sample library records it
};

class ReplyRecorder : public VivOdorReplyHandler {
 public:
  ~ReplyRecorder() override = default;
  void OnHandleVivOdorMsgReply(int32_t type, const char* data,
                               int32_t length) override;
  std::vector<Reply> replies() const;
  // Waits (30 s guard against a hang) until |count| replies arrived.
  bool WaitFor(size_t count) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<Reply> replies_;
};

// Points the sample library at a record file and a control file in a
// fresh folder. Set before the library is loaded; cleared on destruction.
class SampleLibrary {
 public:
  SampleLibrary();
  ~SampleLibrary();
  void Control(const std::string& lines) const;
  std::vector<std::string> Lines() const;
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  // Index of the first line starting with |prefix|, or -1.
  int IndexOf(const std::string& prefix) const;
  // Waits (30 s guard) until |count| lines start with |prefix|.
  bool WaitForLines(const std::string& prefix, size_t count) const;
  std::string ReleaseFile() const { return dir_.File("release"); }
  void Release() const;
  const jrn::test::TempDir& dir() const { return dir_; }

 private:
  jrn::test::TempDir dir_;
};

// The folders the build puts the two sample variants in, and the plug-in
// written in C (tests/plugin/exit_wait_plugin.c).
std::string FullLibraryDir();
std::string FourExportsLibraryDir();
std::string CExitWaitLibraryDir();

// Polls |done| every 5 ms until it holds or 30 s passed.
bool WaitUntil(const std::function<bool()>& done);

}  // namespace plugin_test

#endif  // TESTS_PLUGIN_PLUGIN_TEST_SUPPORT_H_
