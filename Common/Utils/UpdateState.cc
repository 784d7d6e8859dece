/*
 * Keeps three small key=value records in a per-user folder, each in its own file: the start
 * record, a deferral, and an update waiting for the next start. Folder() resolves the folder under
 * a mutex, prefers a test override when one is set, and creates the folder privately on each call.
 * Read goes through Folder(), never follows a link and reads at most 4096 bytes. Write replaces a
 * file's whole text through EditTextFile, and Remove clears it. Every reader parses lines with
 * Value and then checks the numbers and versions it finds, so a missing, cut or altered file reads
 * as nothing recorded.
 */
#include "Common/Utils/UpdateState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <sstream>

#include "base/user_data_dir.h"
#include "platform/os/locked_text_file.h"
#include "platform/os/private_files.h"
#include "platform/os/process_list.h"
#include "platform/os/small_file.h"

namespace update_state {
namespace {

// File names inside Folder(). Read, Write and Remove append them to the folder path.
constexpr char kStartFile[] = "start";
constexpr char kDeferFile[] = "deferred";
constexpr char kWaitingFile[] = "waiting";
// Versions are short dotted numbers; anything longer is not ours.
constexpr size_t kMaxVersion = 64;
// Every record is a few short lines.
constexpr size_t kMaxFileBytes = 4096;

// Function-local statics are built on first use, so every caller shares one lock and one override.
std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}

std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

// One "key=value" per line; a line without '=' is skipped.
std::string Value(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind at position 0 is a prefix test, and the first matching line wins. With key "pid",
    // "pid=42" gives "42", while "pidx=1" does not match. An absent key gives an empty string.
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

bool PlainVersion(const std::string& version) {
  // Accepts 1 to 64 characters of digits and dots only. "2.10.3" passes, while "" and "1.0-beta"
  // fail.
  if (version.empty() || version.size() > kMaxVersion) return false;
  for (char c : version)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  return true;
}

// A link in the folder is never followed: whoever planted it does not get
// to choose what the launcher or the updater reads.
std::string Read(const char* name) {
  std::string text;
  if (!jrn::platform::ReadSmallFileNoFollow(Folder() + name, kMaxFileBytes, &text)) return {};
  return text;
}

void Write(const char* name, const std::string& text) {
  // The existence flag is ignored: the new text replaces whatever the file held.
  jrn::platform::EditTextFile(Folder() + name, [&](std::string& bytes, bool) {
    bytes = text;
    return true;
  });
}

void Remove(const char* name) {
  jrn::platform::EditTextFile(Folder() + name, [](std::string& bytes, bool exists) {
    // Only an existing file has its bytes cleared. For a missing one the callback returns false
    // and leaves the bytes untouched.
    if (!exists) return false;
    bytes.clear();
    return true;
  });
}

void MarkStart(const char* state, const std::string& version) {
  // Records this process's id so that a later reader can tell its own mark from another process's.
  Write(kStartFile, std::string("state=") + state +
                        "\npid=" + std::to_string(jrn::platform::CurrentProcessId()) +
                        "\nversion=" + version + "\n");
}

long long Number(const std::string& text) {
  // At most 18 digits cannot overflow a long long. Empty, signed or non-digit text gives -1, so
  // "4096" gives 4096 and "-5" gives -1.
  if (text.empty() || text.size() > 18) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string Folder() {
  std::lock_guard<std::mutex> hold(FolderLock());
  std::string folder = FolderOverride();
  if (folder.empty())
    folder = jrn::base::UserStateHome() + "/" + jrn::base::kUserDataFolderName + "/update/";
  // Runs on every call, so a folder removed while the program runs is made again before the next
  // read or write.
  jrn::platform::MakePrivateDirectories(folder);
  return folder;
}

void SetFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> hold(FolderLock());
  // Stored with a final '/' so that names can be appended: "/tmp/u" becomes "/tmp/u/". An empty
  // value restores the default folder.
  FolderOverride() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

void MarkStartPending(const std::string& version) { MarkStart("pending", version); }
void MarkStarted(const std::string& version) { MarkStart("started", version); }
void ClearStartRecord() { Remove(kStartFile); }

StartRecord ReadStartRecord() {
  const std::string text = Read(kStartFile);
  StartRecord record;
  const std::string state = Value(text, "state");
  const long long pid = Number(Value(text, "pid"));
  // A record needs a positive pid and one of the two known states. Otherwise the default record is
  // returned, with kNone and pid 0.
  if (pid <= 0 || (state != "pending" && state != "started")) return record;
  record.state = state == "pending" ? StartRecord::kPending : StartRecord::kStarted;
  record.pid = static_cast<long>(pid);
  record.version = Value(text, "version");
  // An overlong version is dropped while the record is kept, since state and pid still hold.
  if (record.version.size() > kMaxVersion) record.version.clear();
  return record;
}

bool PreviousStartUnfinished() {
  const StartRecord record = ReadStartRecord();
  if (record.state != StartRecord::kPending) return false;
  const auto pid = static_cast<uint32_t>(record.pid);
  // A pending mark written by this same process is not a previous start.
  if (pid == jrn::platform::CurrentProcessId()) return false;
  // Only a negative result from ProcessRunningSeconds counts as unfinished.
  return jrn::platform::ProcessRunningSeconds(pid) < 0;
}

void Defer(const std::string& version, int64_t seconds) {
  if (!PlainVersion(version)) return;
  // At time 1000000 with the default 86400 seconds, until becomes 1086400.
  const long long until = static_cast<long long>(std::time(nullptr)) + seconds;
  Write(kDeferFile, "version=" + version + "\nuntil=" + std::to_string(until) + "\n");
}

bool IsDeferred(const std::string& version) { return DeferredUntil(version) != 0; }

int64_t DeferredUntil(const std::string& version) {
  const std::string text = Read(kDeferFile);
  // A deferral covers only the exact version text it names. Any other version, or a missing file,
  // is not deferred.
  if (text.empty() || Value(text, "version") != version) return 0;
  const long long until = Number(Value(text, "until"));
  // until is returned only while it is still in the future. With until 1086400 the answer is 0
  // from that second on.
  return until > 0 && static_cast<long long>(std::time(nullptr)) < until ? until : 0;
}

void ClearDeferral() { Remove(kDeferFile); }

void SetWaitingUpdate(const std::string& version) {
  if (PlainVersion(version)) Write(kWaitingFile, "version=" + version + "\n");
}

std::string WaitingUpdate() {
  const std::string version = Value(Read(kWaitingFile), "version");
  // The version is checked again on reading, since the file may have changed after it was written.
  return PlainVersion(version) ? version : std::string();
}

void ClearWaitingUpdate() { Remove(kWaitingFile); }

}  // namespace update_state
