// The calling thread's last error, as GetLastError/SetLastError give it on
// Windows. On Linux it is errno: the layer's calls leave errno values, and
// the few Windows-only codes the launcher tests for are given below.
#ifndef JRN_PLATFORM_OS_LAST_ERROR_H_
#define JRN_PLATFORM_OS_LAST_ERROR_H_

#include <cerrno>
#include <string>

namespace jrn::platform {

inline unsigned long GetLastError() { return static_cast<unsigned long>(errno); }
inline void SetLastError(unsigned long error) { errno = static_cast<int>(error); }

constexpr unsigned long ERROR_SUCCESS = 0;
constexpr unsigned long ERROR_FILE_NOT_FOUND = 2;   // == ENOENT
constexpr unsigned long ERROR_PATH_NOT_FOUND = 3;   // == ESRCH, Windows meaning
constexpr unsigned long ERROR_ACCESS_DENIED = 5;    // Windows value
constexpr unsigned long ERROR_INVALID_PARAMETER = 87;
constexpr unsigned long ERROR_BAD_PATHNAME = 161;
constexpr unsigned long ERROR_ALREADY_EXISTS = 183;
constexpr unsigned long ERROR_FILE_TOO_LARGE = 223;
constexpr unsigned long ERROR_MORE_DATA = 234;
constexpr unsigned long ERROR_BADDB = 1009;
constexpr unsigned long ERROR_INVALID_DATATYPE = 1804;
constexpr long E_FAIL = static_cast<long>(0x80004005L);

// The system's message for |error|, trailing white space cut; empty when
// there is none (as FormatMessage without a message).
// errno values give the C library's text; the Windows-only codes above
// (87, 161 and up) give Windows' wording.
std::string SystemErrorMessage(unsigned long error);
// The C run-time's message for an errno value ("Unknown error N" included).
std::string CrtErrorMessage(int error);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_LAST_ERROR_H_
