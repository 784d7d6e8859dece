// Sending one report to the crash collector the deployment names, under
// the launcher's TLS rules (its CA file and host pins). Blocking; bounded
// in time; no redirect is followed (a collector that sends the report
// elsewhere has not taken it).
#ifndef BUGREPORT_REPORT_UPLOAD_H_
#define BUGREPORT_REPORT_UPLOAD_H_

#include <atomic>
#include <string>

#include "BugReport/report_form.h"

namespace jrn::bugreport {

struct UploadLimits {
  long connect_timeout_ms = 10000;
  long total_timeout_ms = 120000;
  long low_speed_time_s = 20;  // fewer than 1 byte/s for this long ends it
};

struct UploadOutcome {
  bool accepted = false;  // the collector answered 2xx: the dump may go
  std::string detail;     // why not, or the collector's report id
};

// POSTs |form| to |url| (https only). |cancel| (may be null) ends it early.
UploadOutcome UploadReport(const std::string& url, const Form& form,
                           const UploadLimits& limits = UploadLimits(),
                           const std::atomic<bool>* cancel = nullptr);

// "https://host[:port]" of |url|: what the log names (a path or query may
// carry a token).
std::string UrlForLog(const std::string& url);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_REPORT_UPLOAD_H_
