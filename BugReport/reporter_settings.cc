/*
 * Keeps the reporter's per-user files in one folder: the one set for tests, or the XDG state one,
 * created again on every Folder() call. Reads go through ReadSmall, which yields an empty string
 * when the file is missing, over 256 bytes or not readable without following a link. AlwaysSend
 * and ClientId build on it, and ClientId does its read, check and write inside EditTextFile.
 */
#include "BugReport/reporter_settings.h"

#include <mutex>

#include "platform/os/small_file.h"
#include "base/random_hex.h"
#include "base/user_data_dir.h"
#include "platform/os/locked_text_file.h"
#include "platform/os/private_files.h"

namespace jrn::bugreport::settings {
namespace {

constexpr char kAlwaysSendFile[] = "always_send";
constexpr char kClientIdFile[] = "client_id";

std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}

std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

std::string ReadSmall(const std::string& folder, const char* name) {
  std::string text;
  if (!platform::ReadSmallFileNoFollow(folder + name, 256, &text)) return {};
  return text;
}

bool IsClientId(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string NewClientId() { return base::RandomHex(16); }

}  // namespace

std::string Folder() {
  std::lock_guard<std::mutex> hold(FolderLock());
  std::string folder = FolderOverride();
  if (folder.empty())
    folder = base::UserStateHome() + "/" + base::kUserDataFolderName + "/crash/";
  platform::MakePrivateDirectories(folder);
  return folder;
}

void SetFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> hold(FolderLock());
  // A final '/' is added so names can be appended: "/tmp/c" becomes "/tmp/c/".
  FolderOverride() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

bool AlwaysSend() {
  const std::string text = ReadSmall(Folder(), kAlwaysSendFile);
  // Anything but "1" or "1\n", a missing or empty file included, reads as not chosen.
  return text == "1\n" || text == "1";
}

void SetAlwaysSend(bool always) {
  platform::EditTextFile(Folder() + kAlwaysSendFile, [always](std::string& bytes, bool) {
    bytes = always ? "1\n" : "0\n";
    return true;
  });
}

std::string ClientId() {
  std::string id;
  const std::string folder = Folder();
  // Two reporters at once agree on one id: the folder's lock decides. What
  // the lock hands over is not used: it may have come through a link.
  platform::EditTextFile(folder + kClientIdFile, [&id, &folder](std::string& bytes, bool) {
    std::string current = ReadSmall(folder, kClientIdFile);
    // Only the first line counts, so a trailing newline does not fail the 32-digit lowercase hex
    // check.
    current = current.substr(0, current.find('\n'));
    if (IsClientId(current)) {
      id = current;
      return false;
    }
    id = NewClientId();
    bytes = id + "\n";
    return true;
  });
  if (id.empty()) id = NewClientId();  // the folder cannot be written: one for this run
  return id;
}

}  // namespace jrn::bugreport::settings
