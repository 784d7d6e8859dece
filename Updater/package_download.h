// The announced build's download: one blocking HTTPS transfer into a file
// of the updater's private folder, resumed where a cut left it (within this
// run, or from an earlier run for the same address), with bounds on size
// and silence, progress and cancel. TLS follows the launcher's rules: the
// system store plus the deployment's CA, the deployment's host pins.
#ifndef UPDATER_PACKAGE_DOWNLOAD_H_
#define UPDATER_PACKAGE_DOWNLOAD_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace jrn::updater {

struct DownloadSpec {
  std::string url;        // https only
  std::string dest_path;  // a file directly in a private folder
  uint64_t max_bytes = 1ull << 30;
  long stall_timeout_s = 30;  // a try ends after this long without a byte
  int max_resumes = 5;        // further tries after a cut or a stall
};

struct DownloadProgress {
  uint64_t received = 0;  // bytes in the file, resumed ones included
  uint64_t total = 0;     // 0: unknown
  double bytes_per_second = 0;  // over the last few seconds
};

struct DownloadOutcome {
  bool ok = false;
  bool cancelled = false;
  std::string error;  // one plain sentence for the user and the log
  uint64_t bytes = 0;
};

// Blocks until the file is whole, refused, failed or cancelled. The
// folder of |spec.dest_path| is made private first (PreparePrivateFolder).
// |on_progress| (may be empty) runs on the caller's thread at most about
// ten times a second; |cancel| is polled at least once a second. A refused,
// failed or cancelled download deletes its file, except after the tries
// for a cut transfer ran out: that part is kept for the next run to resume.
DownloadOutcome DownloadPackage(const DownloadSpec& spec,
                                const std::function<void(const DownloadProgress&)>& on_progress,
                                const std::atomic<bool>& cancel);

// Removes a download and the side files kept beside it, links included
// (never followed). For a package that failed its checks.
void DiscardDownload(const std::string& path);

// The side file naming the address a partial |dest_path| belongs to.
std::string DownloadSideFile(const std::string& dest_path);

}  // namespace jrn::updater

#endif  // UPDATER_PACKAGE_DOWNLOAD_H_
