// What the download needs from a server's answer head, read line by line
// as libcurl hands the lines over. Outside input: every value is checked
// and bounded; anything malformed reads as absent.
#ifndef UPDATER_DOWNLOAD_ANSWER_H_
#define UPDATER_DOWNLOAD_ANSWER_H_

#include <cstdint>
#include <string>

namespace jrn::updater {

struct DownloadAnswer {
  long status = 0;
  bool has_length = false;
  uint64_t length = 0;  // Content-Length
  // Content-Range "bytes <first>-<last>/<total>" or "bytes */<total>"
  // (total 0: "*" or absent).
  bool has_range = false;
  uint64_t range_first = 0;
  uint64_t range_total = 0;
  std::string location;  // at most kMaxLocation bytes kept
  bool complete = false;  // the blank line after the head was seen

  static constexpr size_t kMaxLocation = 2048;

  // One header line, line end included or not. A status line starts a new
  // answer (after a 100 Continue, say).
  void AddLine(const std::string& line);
};

// The host name of |url| ("" when it has none, a relative address).
std::string UrlHost(const std::string& url);

}  // namespace jrn::updater

#endif  // UPDATER_DOWNLOAD_ANSWER_H_
