/*
 * Maps registry calls onto one text file per key. RegOpenKey checks the key path, matches each
 * component to an existing entry without regard to case and builds the key's section name, and
 * when opening for write it creates the folders and, if needed, a file holding only the header.
 * The handle carries the file path, section and write flag. RegQueryValue rereads and parses the
 * file on every call, and the two setters go through SetValue, which rewrites the file by way of
 * EditTextFile and RegistryFile::Set. The caller owns each handle until RegCloseKey.
 */
#include "platform/os/registry_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/os/ascii_case.h"
#include "platform/os/last_error.h"
#include "platform/os/locked_text_file.h"
#include "platform/os/registry_file_format.h"
#include "platform/os/utf_codec.h"

namespace jrn::platform {

struct RegistryKeyData {
  std::string path;        // the key's file
  std::u16string section;  // "HKEY_LOCAL_MACHINE\Software\X"
  // Set only by RegOpenKey, and SetValue refuses to write without it.
  bool for_write = false;
};

namespace {

std::string FirstEntry(const char* list) {
  if (list == nullptr) return {};
  std::string s = list;
  // Everything before the first ':' ("a:b" gives "a"); the whole list when there is none, and ""
  // when the variable is unset.
  return s.substr(0, s.find(':'));
}

std::string RootFolder(RegistryRoot root) {
  if (root == HKEY_CURRENT_USER) {
    std::string home = FirstEntry(std::getenv("XDG_CONFIG_HOME"));
    if (!home.empty() && home[0] == '/') return home;
    const char* h = std::getenv("HOME");
    return std::string(h && *h ? h : "/tmp") + "/.config";
  }
  const std::string dir = FirstEntry(std::getenv("XDG_CONFIG_DIRS"));
  return !dir.empty() && dir[0] == '/' ? dir : "/etc/xdg";
}

const char16_t* RootName(RegistryRoot root) {
  return root == HKEY_CURRENT_USER ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE";
}

// The key's path components; empty when the path could leave the store
// (".." or "." components, a leading separator, empty components, zeros).
std::vector<std::string> KeyComponents(const std::u16string& sub_key) {
  std::vector<std::string> parts;
  // Both '\' and '/' separate components, so a leading one of either kind is refused.
  if (sub_key.empty() || sub_key[0] == u'\\' || sub_key[0] == u'/') return {};
  std::u16string part;
  // Running to i == size closes the last component like the others, so "Software\" ends in an
  // empty part and is refused.
  for (size_t i = 0; i <= sub_key.size(); ++i) {
    const bool end = i == sub_key.size();
    if (end || sub_key[i] == u'\\' || sub_key[i] == u'/') {
      if (part.empty() || part == u"." || part == u"..") return {};
      parts.push_back(EncodeUtf8(part));
      part.clear();
    } else if (sub_key[i] == 0) {
      return {};
    } else {
      part.push_back(sub_key[i]);
    }
  }
  return parts;
}

// The entry of |folder| that is |name| without regard to ASCII case, as
// registry key names compare; |name| itself when it exists as spelled or
// nothing matches. Of several matches the smallest name is taken, so the
// choice does not depend on the order of the folder's listing.
std::string MatchEntry(const std::string& folder, const std::string& name) {
  struct stat st {};
  // lstat is used so an entry that exists as spelled, a link included, is taken without being
  // followed.
  if (lstat((folder + "/" + name).c_str(), &st) == 0) return name;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return name;
  const std::u16string wanted = DecodeUtf8(name);
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (EqualsIgnoringAsciiCase(DecodeUtf8(candidate), wanted) &&
        (found.empty() || candidate < found)) {
      found = candidate;
    }
  }
  closedir(dir);
  return found.empty() ? name : found;
}

// RegistryFilePath, with each component matched to an existing file or
// folder of another letter case ("SoftWare\\X" opens "Software/X.reg").
std::string ResolvedKeyPath(RegistryRoot root, const std::u16string& sub_key) {
  const std::vector<std::string> parts = KeyComponents(sub_key);
  if (parts.empty()) return {};
  std::string path = RootFolder(root);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // ".reg" is added before matching, so the key file's own name is matched without case as well.
    path += "/" + MatchEntry(path, last ? parts[i] + ".reg" : parts[i]);
  }
  return path;
}

// A key without values of its own but with subkeys is a folder only.
bool KeyFolderExists(const std::filesystem::path& folder, const std::string& key_file) {
  std::string name = std::filesystem::path(key_file).filename().string();
  // |key_file| comes from ResolvedKeyPath and always ends in ".reg": ".../X.reg" looks for a
  // folder "X".
  name.resize(name.size() - 4);  // ".reg"
  std::error_code ec;
  return std::filesystem::is_directory(folder / MatchEntry(folder.string(), name), ec);
}

long ErrorOfErrno(int err) {
  switch (err) {
    case EACCES: case EPERM: case EROFS: return static_cast<long>(ERROR_ACCESS_DENIED);
    case ENOENT: return static_cast<long>(ERROR_FILE_NOT_FOUND);
    case EFBIG: return static_cast<long>(ERROR_BADDB);
    // Other errno values pass through unchanged, and a zero errno becomes access denied so that a
    // failure never reads as success.
    default: return err != 0 ? err : static_cast<long>(ERROR_ACCESS_DENIED);
  }
}

// Reads and parses the key's file; a Windows error code on failure.
long Load(const RegistryKeyData& key, std::string* bytes) {
  switch (ReadTextFile(key.path, bytes)) {
    case ReadResult::kOk: return 0;
    case ReadResult::kMissing: return static_cast<long>(ERROR_FILE_NOT_FOUND);
    case ReadResult::kTooLarge: return static_cast<long>(ERROR_BADDB);
    case ReadResult::kError: return ErrorOfErrno(errno);
  }
  // Reached only for a value that none of the cases list.
  return static_cast<long>(ERROR_BADDB);
}

long SetValue(RegistryHandle key, const RegistryValue& value) {
  if (key == nullptr) return static_cast<long>(ERROR_INVALID_PARAMETER);
  if (!key->for_write) return static_cast<long>(ERROR_ACCESS_DENIED);
  bool bad_value = false;
  // The existence flag is unused here: a missing file comes in as empty bytes, and Set then adds
  // the "REGEDIT4" line and the section.
  const bool ok = EditTextFile(key->path, [&](std::string& bytes, bool) {
    RegistryFile file(bytes, key->section);
    if (!file.Set(value)) {
      bad_value = true;
      return false;
    }
    bytes = file.Serialize();
    return true;
  });
  if (ok) return 0;
  // A refused value is reported apart from I/O errors, because errno says nothing about it.
  return bad_value ? static_cast<long>(ERROR_INVALID_PARAMETER) : ErrorOfErrno(errno);
}

}  // namespace

std::string RegistryFilePath(RegistryRoot root, const std::u16string& sub_key) {
  const std::vector<std::string> parts = KeyComponents(sub_key);
  if (parts.empty()) return {};
  std::string path = RootFolder(root);
  // Components are joined as spelled, without the case matching RegOpenKey does.
  for (const std::string& part : parts) path += "/" + part;
  return path + ".reg";
}

long RegOpenKey(RegistryRoot root, const std::u16string& sub_key, bool for_write,
                RegistryHandle* out) {
  if (out == nullptr) return static_cast<long>(ERROR_INVALID_PARAMETER);
  *out = nullptr;
  const std::string path = ResolvedKeyPath(root, sub_key);
  if (path.empty()) return static_cast<long>(ERROR_BAD_PATHNAME);
  std::u16string section = RootName(root);
  // '/' becomes '\' and the separator after the root name is inserted afterwards:
  // HKEY_LOCAL_MACHINE and "Software/X" give "HKEY_LOCAL_MACHINE\Software\X".
  for (const char16_t c : sub_key) section.push_back(c == u'/' ? u'\\' : c);
  section.insert(std::char_traits<char16_t>::length(RootName(root)), u"\\");

  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (for_write) {
    // Like RegCreateKeyEx: the key exists afterwards, as a file naming its
    // section.
    std::filesystem::create_directories(folder, ec);
    // Checking write access after create_directories also catches a folder that already existed
    // but cannot be written.
    if (ec || access(folder.c_str(), W_OK) != 0) {
      return static_cast<long>(ERROR_ACCESS_DENIED);
    }
    bool made = true;
    const std::string header = "REGEDIT4\n\n[" + EncodeUtf8(section) + "]\n";
    // An existing file is left as it is: "return made = false" returns false, and that false
    // counts as a failure only while made is still true.
    if (!EditTextFile(path, [&](std::string& bytes, bool exists) {
          if (exists) return made = false;
          bytes = header;
          return true;
        }) && made) {
      return ErrorOfErrno(errno);
    }
  } else if (!std::filesystem::exists(path, ec) && !KeyFolderExists(folder, path)) {
    return static_cast<long>(ERROR_FILE_NOT_FOUND);
  }
  *out = new RegistryKeyData{path, std::move(section), for_write};
  return 0;
}

long RegQueryValue(RegistryHandle key, const std::u16string& name, RegistryType* type,
                   void* data, uint32_t* size) {
  if (key == nullptr) return static_cast<long>(ERROR_INVALID_PARAMETER);
  std::string bytes;
  if (const long error = Load(*key, &bytes)) return error;
  const std::optional<RegistryValue> value = RegistryFile(bytes, key->section).Find(name);
  if (!value) return static_cast<long>(ERROR_FILE_NOT_FOUND);
  std::vector<uint8_t> raw;
  if (value->type == REG_DWORD) {
    raw.resize(4);
    // The four bytes are copied in host byte order.
    std::memcpy(raw.data(), &value->dword, 4);
  } else {
    // UTF-16 units plus the terminating zero, two bytes each: "ab" needs 6 bytes.
    raw.resize((value->text.size() + 1) * 2);
    std::memcpy(raw.data(), value->text.c_str(), raw.size());
  }
  if (type != nullptr) *type = static_cast<RegistryType>(value->type);
  // Without |size| only a type query with null |data| succeeds.
  if (size == nullptr) return data == nullptr ? 0 : static_cast<long>(ERROR_INVALID_PARAMETER);
  const uint32_t room = *size;
  *size = static_cast<uint32_t>(raw.size());
  if (data == nullptr) return 0;
  if (room < raw.size()) return static_cast<long>(ERROR_MORE_DATA);
  std::memcpy(data, raw.data(), raw.size());
  return 0;
}

long RegSetString(RegistryHandle key, const std::u16string& name, const std::u16string& value) {
  RegistryValue v;
  v.name = name;
  v.type = REG_SZ;
  v.text = value;
  return SetValue(key, v);
}

long RegSetDword(RegistryHandle key, const std::u16string& name, uint32_t value) {
  RegistryValue v;
  v.name = name;
  v.type = REG_DWORD;
  v.dword = value;
  return SetValue(key, v);
}

void RegCloseKey(RegistryHandle key) { delete key; }

}  // namespace jrn::platform
