// The launcher's file sink: appends to "<exe without extension>_logNN.txt"
// in the user data folder (beside the executable when writable, see
// base/user_data_dir.h), rotating over three files of about 20 MiB.
#ifndef JRN_BASE_LOGGING_FILE_SINK_H_
#define JRN_BASE_LOGGING_FILE_SINK_H_

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/logging.h"

namespace jrn::base {

class LoggingFileSinkWin : public LogSink {
 public:
  static constexpr long long kMaxFileSize = 20971520;  // 20 MiB
  static constexpr int kRotationCheckLines = 8000;
  static constexpr int kFileCount = 3;

  // The process-wide sink. Opens its file on the first call and again on
  // every later call while unopened; runs the rotation check when open.
  static LoggingFileSinkWin* Instance();

  // A sink whose files are |path_base| + "_logNN.txt" (tests use this; the
  // process-wide one uses the executable's path without its extension).
  explicit LoggingFileSinkWin(std::string path_base);
  ~LoggingFileSinkWin() override;  // Finish()es

  // Writes "Log finished.\r\n" when open and closes for good: later lines
  // are dropped and the file is not opened again. The process-wide sink
  // is finished when static objects are destroyed at exit.
  void Finish();

  void WriteLine(const std::string& line) override;
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Opens when unopened, else counts a line and maybe rotates.
  void OpenOrCheckRotation();
  bool is_open() const;
  int current_index() const;
  std::string FileName(int index) const;
  // The user data folder + the executable's file name without extension.
  static std::string DefaultPathBase();
  // |path| without the extension of its file name ("a.d/x.exe" -> "a.d/x").
  static std::string StripFileExtension(std::string path);

 private:
  void Open();
  void CheckRotation();
  int ChooseIndexAtOpening() const;
  // Under write_lock_: the whole buffer, or false (disk full, file-size
  // limit); a failure is reported once on the debugger output, and the
  // first line written again says how many were dropped.
  bool WriteAll(const char* data, size_t size);
  bool WriteLineBytes(const char* data, size_t size);

  std::string path_base_;
  // Lock order: rotation_lock_, then write_lock_.
  mutable std::recursive_mutex write_lock_;
  std::mutex rotation_lock_;
  std::FILE* file_ = nullptr;
  bool opened_ = false;
  bool finished_ = false;
  int current_index_ = 1;
  std::atomic<int> write_counter_{0};
  long dropped_lines_ = 0;
};

}  // namespace jrn::base

#endif  // JRN_BASE_LOGGING_FILE_SINK_H_
