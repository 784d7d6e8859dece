// Sending the kept reports: the one the user just agreed to, and those a
// failed upload left for the next start. A dump goes only once the
// collector took it; a dump that cannot be read or sent stays (within the
// caps) with a log line saying why.
#ifndef BUGREPORT_REPORT_SENDER_H_
#define BUGREPORT_REPORT_SENDER_H_

#include <atomic>
#include <string>

#include "BugReport/report_store.h"
#include "BugReport/report_upload.h"

namespace jrn::bugreport {

struct SenderContext {
  std::string dumps_folder;
  std::string upload_url;  // empty: nothing is sent
  std::string product;
  // The GNU build id of the installed executable and when that file was
  // last changed: sent with dumps written after it (the build that
  // crashed is still the one installed).
  std::string installed_build_id;
  int64_t installed_modified = 0;
  std::string client_id;
  std::string os;
  UploadLimits limits;
};

// The fields of |dump| with |comment|.
ReportFields FieldsFor(const SenderContext& context, const StoredDump& dump,
                       const std::string& comment);

// Reads, sends and (once accepted) removes |dump|.
UploadOutcome SendDump(const SenderContext& context, const StoredDump& dump,
                       const std::string& comment, const std::atomic<bool>* cancel = nullptr);

struct SendSummary {
  int sent = 0;
  int failed = 0;   // kept for the next start
  int damaged = 0;  // cannot be read; kept until the caps remove it
};

// Sends every queued dump (every dump when |everything|: the user chose to
// always send), oldest first. After a network failure the rest wait for
// the next start.
SendSummary SendKept(const SenderContext& context, bool everything,
                     const std::atomic<bool>* cancel = nullptr);

// The newest dump of |executable| no note queues yet: the crash the
// reporter was started for. False when there is none.
bool FindNewDump(const std::string& dumps_folder, const std::string& executable,
                 StoredDump* out);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_REPORT_SENDER_H_
