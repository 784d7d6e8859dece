/*
 * Observes a plug-in host from outside for the tests. LogCapture adds one process-wide INFO sink
 * and gathers every line in a string under a mutex. ReplyRecorder stores each reply with its
 * caller's kernel thread id and wakes waiters through a condition variable. SampleLibrary points
 * two environment variables at a record file and a control file in its own temporary folder, then
 * reads the record back line by line. Tests poll with WaitUntil or WaitForLines, or block with
 * WaitFor, each bounded at 30 seconds.
 */
#include "tests/plugin/plugin_test_support.h"

#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "base/logging.h"
#include "platform/os/module_path.h"

namespace plugin_test {

// Lines are appended as handed over, with no separator, so any newline in the text comes from the
// logging code; the mutex guards text against writers on other threads.
struct LogCapture::Sink : jrn::base::LogSink {
  void WriteLine(const std::string& line) override {
    std::lock_guard<std::mutex> hold(lock);
    text += line;
  }
  mutable std::mutex lock;
  std::string text;
};

LogCapture::LogCapture() : sink_(new Sink) {
  jrn::base::AddLogSink(sink_, jrn::base::LS_INFO);
}

LogCapture& LogCapture::Get() {
  // Made on the first call and not deleted, so the sink stays registered for the rest of the
  // process; until something calls Get, no INFO sink is added.
  static LogCapture* capture = new LogCapture;
  return *capture;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> hold(sink_->lock);
  sink_->text.clear();
}

bool LogCapture::Contains(const std::string& text) const {
  return All().find(text) != std::string::npos;
}

std::string LogCapture::All() const {
  std::lock_guard<std::mutex> hold(sink_->lock);
  return sink_->text;
}

void ReplyRecorder::OnHandleVivOdorMsgReply(int32_t type, const char* data,
                                            int32_t length) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Copies exactly length bytes, so embedded NUL bytes are kept; the id comes from the gettid
    // system call, the kernel id the sample library writes, not a std::thread id.
    replies_.push_back(Reply{type, std::string(data, length),
                             static_cast<long>(syscall(SYS_gettid))});
  }
  arrived_.notify_all();
}

std::vector<Reply> ReplyRecorder::replies() const {
  std::lock_guard<std::mutex> hold(lock_);
  return replies_;
}

bool ReplyRecorder::WaitFor(size_t count) const {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate is checked before waiting and after each wake, so replies that arrived earlier
  // count; false means 30 seconds passed with fewer than count replies.
  return arrived_.wait_for(hold, std::chrono::seconds(30),
                           [&] { return replies_.size() >= count; });
}

SampleLibrary::SampleLibrary() {
  // The final 1 overwrites any earlier value; the library reads these paths, so the object must
  // exist before a host loads it.
  setenv("VORNUI_SAMPLE_RECORD", dir_.File("record.txt").c_str(), 1);
  setenv("VORNUI_SAMPLE_CONTROL", dir_.File("control.txt").c_str(), 1);
}

SampleLibrary::~SampleLibrary() {
  unsetenv("VORNUI_SAMPLE_RECORD");
  unsetenv("VORNUI_SAMPLE_CONTROL");
}

void SampleLibrary::Control(const std::string& lines) const {
  dir_.Write("control.txt", lines);
}

std::vector<std::string> SampleLibrary::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(jrn::test::ReadFileBytes(dir_.File("record.txt")));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> SampleLibrary::LinesStartingWith(
    const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : Lines())
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

int SampleLibrary::IndexOf(const std::string& prefix) const {
  std::vector<std::string> lines = Lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

bool SampleLibrary::WaitForLines(const std::string& prefix,
                                 size_t count) const {
  return WaitUntil([&] { return LinesStartingWith(prefix).size() >= count; });
}

void SampleLibrary::Release() const { dir_.Write("release", "go"); }

std::string FullLibraryDir() { return jrn::platform::ExecutableDir(); }

std::string FourExportsLibraryDir() {
  return jrn::platform::ExecutableDir() + "/plugin_variants/four_exports";
}

std::string CExitWaitLibraryDir() {
  return jrn::platform::ExecutableDir() + "/plugin_variants/c_exit_wait";
}

bool WaitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    // done is tested again after every 5 ms sleep and before the deadline check, so a condition
    // that turns true at the deadline still returns true.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace plugin_test
