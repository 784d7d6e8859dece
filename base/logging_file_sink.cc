/*
 * Writes log lines into a ring of numbered files named path base plus "_logNN.txt", with NN
 * running from 1 to kFileCount. Open picks the file to append to from those already on disk and
 * writes a banner. WriteLine opens the sink when it is not open; otherwise it counts lines and,
 * every kRotationCheckLines lines, checks the file size and moves to the next file, emptying it
 * first. Lines go straight to the file descriptor under write_lock_, and write failures are
 * counted and noted in the file once writing works again. Finish marks the sink done so no later
 * call reopens it.
 */
#include "base/logging_file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "platform/os/debug_output.h"
#include "platform/os/local_time.h"
#include "platform/os/module_path.h"
#include "platform/os/private_files.h"
#include "platform/os/process_list.h"
#include "base/user_data_dir.h"

namespace jrn::base {
namespace {

namespace fs = std::filesystem;

// Its destructor runs during static teardown and finishes the never-deleted process-wide sink, so
// its file gets the closing line.
struct FinishAtExit {
  LoggingFileSinkWin* sink;
  ~FinishAtExit() { sink->Finish(); }
};

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Logs name hosts, paths and accounts: the user's alone (0600).
std::FILE* OpenForAppend(const std::string& path) {
  const int fd = platform::OpenPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "ab");
  // When fdopen fails the descriptor is still open, so it is closed here.
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

LoggingFileSinkWin* LoggingFileSinkWin::Instance() {
  // Never deleted, so a statement made after exit's Finish() still finds a
  // live sink (that drops the line) rather than a destroyed one.
  static LoggingFileSinkWin* const instance = new LoggingFileSinkWin(DefaultPathBase());
  static FinishAtExit finish_at_exit{instance};
  instance->OpenOrCheckRotation();
  return instance;
}

std::string LoggingFileSinkWin::DefaultPathBase() {
  const std::string exe = platform::ExecutablePath();
  // When the path has no '/', rfind returns npos and npos + 1 wraps to 0, so the whole name is
  // kept.
  return UserDataDir() + StripFileExtension(exe.substr(exe.rfind('/') + 1));
}

std::string LoggingFileSinkWin::StripFileExtension(std::string path) {
  // Only a '.' in the file name starts an extension; one in a folder name
  // must not cut the path.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // "a.d/x" keeps its whole path because the last '.' comes before the slash, while "a.d/x.exe"
  // becomes "a.d/x".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    path.resize(dot);
  }
  return path;
}

LoggingFileSinkWin::LoggingFileSinkWin(std::string path_base)
    : path_base_(std::move(path_base)) {}

LoggingFileSinkWin::~LoggingFileSinkWin() { Finish(); }

std::string LoggingFileSinkWin::FileName(int index) const {
  char suffix[32];
  std::snprintf(suffix, sizeof(suffix), "_log%02d.txt", index);
  return path_base_ + suffix;
}

bool LoggingFileSinkWin::is_open() const {
  std::lock_guard<std::recursive_mutex> hold(write_lock_);
  return opened_;
}

int LoggingFileSinkWin::current_index() const {
  std::lock_guard<std::recursive_mutex> hold(write_lock_);
  return current_index_;
}

int LoggingFileSinkWin::ChooseIndexAtOpening() const {
  int newest = 0;
  while (newest < kFileCount + 1 && Exists(FileName(newest + 1))) ++newest;
  int index = 1;
  if (newest > 0) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(FileName(newest), ec);
    // A size that cannot be read: keep appending to the newest file.
    index = (!ec && size >= static_cast<uintmax_t>(kMaxFileSize)) ? newest + 1 : newest;
  }
  // For example, if newest is 3 and already 20 MiB, index becomes 4, which is past kFileCount, so
  // file 1 is deleted and the ring starts again from it.
  if (index > kFileCount) {
    std::error_code ec;
    fs::remove(FileName(1), ec);
    index = 1;
  }
  return index;
}

void LoggingFileSinkWin::Open() {
  std::lock_guard<std::recursive_mutex> hold(write_lock_);
  // finished_ keeps a sink that was closed for good from reopening, while a failed open leaves
  // opened_ false so the next call tries again.
  if (opened_ || finished_) return;
  const int index = ChooseIndexAtOpening();
  file_ = OpenForAppend(FileName(index));
  if (file_ == nullptr) return;
  opened_ = true;
  current_index_ = index;
  platform::SYSTEMTIME t{};
  platform::GetLocalTime(&t);
  // The banner separates runs that append to the same file; opened_ is already set, so Printf lets
  // it through.
  Printf("\r\n\r\n%s\r\n", std::string(80, '=').c_str());
  Printf("Log is started on %04u-%02u-%02u, at %02u:%02u:%02u:%03u, executable: %s "
         "(PID: 0x%08x), compile time : %s %s.\r\n",
         t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
         platform::ExecutablePath().c_str(),
         static_cast<unsigned>(platform::CurrentProcessId()), __DATE__, __TIME__);
}

void LoggingFileSinkWin::OpenOrCheckRotation() {
  if (!is_open()) {
    Open();
    return;
  }
  CheckRotation();
}

void LoggingFileSinkWin::CheckRotation() {
  // Lock-free fast path: only calls that bring the count to kRotationCheckLines or more go on, and
  // the recheck under rotation_lock_ stops a second caller after the first has reset the counter.
  if (write_counter_.fetch_add(1) + 1 < kRotationCheckLines) return;
  std::lock_guard<std::mutex> hold_rotation(rotation_lock_);
  if (write_counter_.load() < kRotationCheckLines) return;
  {
    std::lock_guard<std::recursive_mutex> hold(write_lock_);
    // Seeking to the end and then calling ftell gives the real file length, since lines are
    // written through the descriptor rather than the FILE.
    if (file_ != nullptr && std::fseek(file_, 0, SEEK_END) == 0 &&
        std::ftell(file_) > kMaxFileSize) {
      std::fflush(file_);
      std::fclose(file_);
      // With kFileCount 3, the index goes 1 to 2, 2 to 3, then 3 back to 1.
      const int next = current_index_ + 1 > kFileCount ? 1 : current_index_ + 1;
      std::error_code ec;
      // The next file is removed first so the new run starts in an empty file instead of appending
      // to an old one.
      fs::remove(FileName(next), ec);
      file_ = OpenForAppend(FileName(next));
      current_index_ = next;
    }
  }
  // The counter is reset even when no rotation happened, so the next check comes only after
  // another kRotationCheckLines lines.
  write_counter_.store(0);
}

void LoggingFileSinkWin::WriteLine(const std::string& line) {
  OpenOrCheckRotation();
  Printf("%s", line.c_str());
}

void LoggingFileSinkWin::Printf(const char* format, ...) {
  if (!is_open() || format == nullptr) return;
  constexpr size_t kStep = 512;
  size_t size = kStep;
  std::unique_ptr<char[]> buffer;
  int n = 0;
  while (true) {
    // The text is formatted outside the lock, and the buffer grows in 512-byte steps: n = 700
    // needs 701 bytes, so size becomes 1024 and formatting runs again with a fresh va_list.
    buffer.reset(new (std::nothrow) char[size]);
    if (!buffer) return;
    va_list args;
    va_start(args, format);
    n = std::vsnprintf(buffer.get(), size, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < size) break;
    size = (static_cast<size_t>(n) / kStep + 1) * kStep;
  }
  std::lock_guard<std::recursive_mutex> hold(write_lock_);
  if (file_ == nullptr) return;  // rotation could not create the next file
  WriteLineBytes(buffer.get(), static_cast<size_t>(n));
}

bool LoggingFileSinkWin::WriteAll(const char* data, size_t size) {
  // Flushing first keeps any bytes still buffered in the FILE ahead of the raw writes; a failed
  // flush only has its error flag cleared.
  if (std::fflush(file_) != 0) std::clearerr(file_);
  const int fd = fileno(file_);
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // A write interrupted by a signal is retried, while a zero-byte write or any other error gives
    // up.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool LoggingFileSinkWin::WriteLineBytes(const char* data, size_t size) {
  // A pending drop count is written before the next line; if even that note fails, this line is
  // counted as dropped as well.
  if (dropped_lines_ > 0) {
    const std::string note =
        "[" + std::to_string(dropped_lines_) + " lines were not written]\r\n";
    if (!WriteAll(note.data(), note.size())) {
      ++dropped_lines_;
      return false;
    }
    dropped_lines_ = 0;
  }
  if (WriteAll(data, size)) return true;
  // Only the first failure in a run is reported; after that the count grows until a write succeeds
  // again.
  if (dropped_lines_++ == 0) {
    // Not through the logger: its lock is held and this sink is in it.
    const std::string report = "LoggingFileSinkWin: cannot write " +
                               FileName(current_index_) + ": " + std::strerror(errno) +
                               "; lines are dropped until it can\n";
    platform::OutputDebugStringA(report.data(), report.size());
  }
  return false;
}

void LoggingFileSinkWin::Finish() {
  std::lock_guard<std::recursive_mutex> hold(write_lock_);
  if (opened_ && file_ != nullptr) {
    static constexpr char kFinished[] = "Log finished.\r\n";
    // The closing line goes through the FILE buffer, and fclose flushes it.
    std::fwrite(kFinished, 1, sizeof(kFinished) - 1, file_);
    std::fclose(file_);
  }
  // The state is reset even when the sink never opened, so a finished sink stays closed and Open
  // returns at once.
  file_ = nullptr;
  opened_ = false;
  finished_ = true;
}

}  // namespace jrn::base
