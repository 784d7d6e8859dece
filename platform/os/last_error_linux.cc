/*
 * Gives message text for error codes: a fixed table for the Windows-only codes, the C library's
 * strerror_r text for errno values, and empty for anything else.
 */
#include "platform/os/last_error.h"

#include <cstring>

namespace jrn::platform {
namespace {

const char* WindowsOnlyMessage(unsigned long error) {
  switch (error) {
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_ALREADY_EXISTS:
      return "Cannot create a file when that file already exists.";
    case ERROR_FILE_TOO_LARGE:
      return "The file size exceeds the limit allowed and cannot be saved.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_BADDB: return "The configuration registry database is corrupt.";
    case ERROR_INVALID_DATATYPE: return "The specified datatype is invalid.";
    // E_FAIL's bit pattern, matched when the HRESULT arrives as an unsigned long.
    case 0x80004005ul:
      return "Unspecified error";
    default: return nullptr;
  }
}

}  // namespace

std::string CrtErrorMessage(int error) {
  char buf[128];
  // GNU strerror_r: returns the text, in |buf| or static.
  const char* text = strerror_r(error, buf, sizeof(buf));
  return text ? text : "";
}

std::string SystemErrorMessage(unsigned long error) {
  // Masking to 32 bits lets a sign-extended E_FAIL match: 0xFFFFFFFF80004005 becomes 0x80004005.
  if (const char* text = WindowsOnlyMessage(error & 0xFFFFFFFFul)) return text;
  // Values above 4095 are not errno values, so they have no message.
  if (error > 4095) return {};
  std::string text = CrtErrorMessage(static_cast<int>(error));
  // glibc's "Unknown error N" for an unassigned number counts as no message.
  if (text.rfind("Unknown error", 0) == 0) return {};
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' ||
                           text.back() == '\r' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

}  // namespace jrn::platform
