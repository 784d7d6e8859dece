// The reports kept in the dumps folder ("Data/Dumps/" of the user data
// folder): the dumps the crash handler wrote and, beside a dump the user
// chose to send, a note "<dump>.send" with the comment. What is not a
// regular file (a link above all) is never opened, counted or removed:
// whoever planted it does not get to choose what is read or deleted.
#ifndef BUGREPORT_REPORT_STORE_H_
#define BUGREPORT_REPORT_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "BugReport/dump_name.h"

namespace jrn::bugreport {

// At most this many dumps and bytes stay; the oldest go first.
constexpr size_t kMaxKeptDumps = 10;
constexpr uint64_t kMaxKeptBytes = 64ull << 20;
// A dump above this is never read or sent (the writer's dumps are far
// smaller: one stack and the module list).
constexpr uint64_t kMaxDumpBytes = 32ull << 20;
// A comment is cut to this many bytes.
constexpr size_t kMaxCommentBytes = 4000;

struct StoredDump {
  std::string path;
  std::string file_name;
  DumpName name;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
  bool queued = false;   // a note says: send it
};

// |user_data_dir| (with its final '/') + "Data/Dumps/".
std::string DumpsFolderOf(const std::string& user_data_dir);

// The dumps in |folder|, oldest first. False when the folder is missing,
// not a folder or a link, with the reason in |error|. Entries that are not
// regular files are skipped and named in |skipped|.
bool ListDumps(const std::string& folder, std::vector<StoredDump>* out, std::string* error,
               std::vector<std::string>* skipped = nullptr);

// The whole dump: a regular file (never through a link) of at most
// kMaxDumpBytes whose header and stream directory lie inside it.
bool ReadDump(const std::string& path, std::string* bytes, std::string* error);
// The header and directory check alone.
bool CheckDumpBytes(const std::string& bytes, std::string* error);

struct ReportNote {
  std::string comment;
  int64_t chosen_at = 0;  // when the user pressed "Send"
};
// Written whole (temporary file and rename), 0600.
bool WriteNote(const std::string& dump_path, const ReportNote& note);
bool ReadNote(const std::string& dump_path, ReportNote* note);

// Removes the dump and its note.
void RemoveReport(const std::string& dump_path);

// Removes the oldest dumps (with their notes) until at most |max_dumps|
// and |max_bytes| are left, |keep| excepted, and notes without a dump.
// The removed dumps' paths.
std::vector<std::string> EnforceCaps(const std::string& folder, size_t max_dumps,
                                     uint64_t max_bytes, const std::string& keep = "");

}  // namespace jrn::bugreport

#endif  // BUGREPORT_REPORT_STORE_H_
