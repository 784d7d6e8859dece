// Read-modify-write of small text files that other processes may change at
// the same time: the whole edit runs under an flock of the file's folder,
// and the new content replaces the old atomically (temp file + rename), so
// a reader sees the old file or the new one, never a part.
#ifndef JRN_PLATFORM_OS_LOCKED_TEXT_FILE_H_
#define JRN_PLATFORM_OS_LOCKED_TEXT_FILE_H_

#include <cstddef>
#include <functional>
#include <string>

namespace jrn::platform {

// Files above this are not read (a defined failure, never a huge load).
constexpr size_t kMaxTextFileSize = 16u << 20;

enum class ReadResult { kOk, kMissing, kTooLarge, kError };

// Whole content of |path|; errno tells why on kMissing / kError.
ReadResult ReadTextFile(const std::string& path, std::string* bytes);

// Calls |edit| with the current content (empty and |exists| false when
// there is no file) under the folder's lock; when |edit| returns true its
// new content replaces the file. False with errno set when the folder
// cannot be locked, the old file cannot be read or the new one not written
// (errno EFBIG for a file above kMaxTextFileSize); false with errno
// untouched when |edit| declines.
bool EditTextFile(const std::string& path,
                  const std::function<bool(std::string& bytes, bool exists)>& edit);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_LOCKED_TEXT_FILE_H_
