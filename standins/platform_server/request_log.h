// The stand-in's request log: one line per request as it arrives (method,
// target, the address reached, TLS or not, every header), appended to a
// file that tests and the demo read. Values are escaped, so a hostile
// header cannot forge a line or a field.
#ifndef STANDINS_PLATFORM_SERVER_REQUEST_LOG_H_
#define STANDINS_PLATFORM_SERVER_REQUEST_LOG_H_

#include <mutex>
#include <string>
#include <vector>

#include "standins/platform_server/platform_server.h"

namespace jrn::standins {

class RequestLog {
 public:
  // Appends to |path| (made 0600 when new); empty: logs nothing.
  explicit RequestLog(std::string path = "");
  void Append(const RequestRecord& request);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex lock_;
};

std::string FormatRequestLogLine(const RequestRecord& request);
// False for a line that is not one of ours. |path| is the target without
// its query (not decoded); |params| stay empty.
bool ParseRequestLogLine(const std::string& line, RequestRecord* request);
// Every well-formed line of |path|, in order.
std::vector<RequestRecord> ReadRequestLog(const std::string& path);

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_REQUEST_LOG_H_
