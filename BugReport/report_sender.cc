/*
 * Turns kept dumps into uploads and removes each one only after the collector has accepted it.
 * SendDump reads one dump, builds its form from FieldsFor and uploads it. SendKept walks
 * ListDumps' oldest-first order, sending queued dumps (or all of them) and stopping at the first
 * failed upload. FindNewDump picks the newest unqueued dump of an executable.
 */
#include "BugReport/report_sender.h"

#include <vector>

#include "base/logging.h"

namespace jrn::bugreport {

ReportFields FieldsFor(const SenderContext& context, const StoredDump& dump,
                       const std::string& comment) {
  ReportFields fields;
  fields.product = context.product;
  fields.version = dump.name.version;
  fields.channel = dump.name.channel;
  // The installed build id only describes dumps written after the file last changed. If the file
  // changed at 100 and the crash was at 90, an older build crashed and no id is sent; 0 means the
  // time is unknown.
  if (context.installed_modified > 0 && dump.name.seconds >= context.installed_modified)
    fields.build_id = context.installed_build_id;
  fields.client_id = context.client_id;
  fields.os = context.os;
  fields.crash_time = dump.name.seconds;
  fields.comment = comment.substr(0, kMaxCommentBytes);
  return fields;
}

UploadOutcome SendDump(const SenderContext& context, const StoredDump& dump,
                       const std::string& comment, const std::atomic<bool>* cancel) {
  UploadOutcome outcome;
  // Without a URL the dump is kept untouched and the outcome stays not accepted.
  if (context.upload_url.empty()) {
    outcome.detail = "no upload URL in the deployment ([crash] upload_url)";
    LOG(WARNING) << "Crash report: " << dump.file_name << " kept: " << outcome.detail;
    return outcome;
  }
  std::string bytes, error;
  if (!ReadDump(dump.path, &bytes, &error)) {
    outcome.detail = error;
    LOG(WARNING) << "Crash report: " << dump.file_name << " not sent: " << error;
    return outcome;
  }
  const Form form = BuildForm(FieldsFor(context, dump, comment), dump.file_name, bytes);
  LOG(INFO) << "Crash report: sending " << dump.file_name << " (" << bytes.size()
            << " bytes) to " << UrlForLog(context.upload_url);
  outcome = UploadReport(context.upload_url, form, context.limits, cancel);
  if (!outcome.accepted) {
    LOG(WARNING) << "Crash report: upload of " << dump.file_name << " to "
                 << UrlForLog(context.upload_url) << " failed: " << outcome.detail
                 << "; kept for the next start";
    return outcome;
  }
  LOG(INFO) << "Crash report: " << dump.file_name << " accepted (" << outcome.detail
            << "), removed";
  RemoveReport(dump.path);
  return outcome;
}

SendSummary SendKept(const SenderContext& context, bool everything,
                     const std::atomic<bool>* cancel) {
  SendSummary summary;
  std::vector<StoredDump> dumps;
  std::vector<std::string> skipped;
  std::string error;
  if (!ListDumps(context.dumps_folder, &dumps, &error, &skipped)) {
    LOG(INFO) << "Crash report: nothing kept (" << error << ")";
    return summary;
  }
  for (const std::string& path : skipped)
    LOG(WARNING) << "Crash report: " << path << " is not a regular file; left alone";
  for (const StoredDump& dump : dumps) {
    if (cancel && cancel->load()) break;
    // Unqueued dumps are sent only when |everything| is set, and their comment is then empty.
    if (!dump.queued && !everything) continue;
    ReportNote note;
    if (dump.queued) ReadNote(dump.path, &note);
    std::string why;
    std::string bytes;
    // A dump that cannot be read or checked counts as damaged and the walk goes on, unlike after a
    // failed upload.
    if (!ReadDump(dump.path, &bytes, &why)) {
      LOG(WARNING) << "Crash report: " << dump.file_name << " not sent: " << why;
      ++summary.damaged;
      continue;
    }
    if (SendDump(context, dump, note.comment, cancel).accepted) {
      ++summary.sent;
    } else {
      ++summary.failed;
      // The first failed upload stops the walk; later dumps stay on disk for another run.
      break;
    }
  }
  return summary;
}

bool FindNewDump(const std::string& dumps_folder, const std::string& executable,
                 StoredDump* out) {
  std::vector<StoredDump> dumps;
  if (!ListDumps(dumps_folder, &dumps, nullptr)) return false;
  // Walks from the newest end of the oldest-first list.
  for (auto it = dumps.rbegin(); it != dumps.rend(); ++it) {
    if (it->queued || it->name.executable != executable) continue;
    *out = *it;
    return true;
  }
  return false;
}

}  // namespace jrn::bugreport
