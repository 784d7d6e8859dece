/*
 * Downloads an update package over https into a file, resuming across broken connections and
 * across runs. DownloadPackage makes one Download, whose Run opens the file and then calls Try
 * repeatedly. Each Try is one HTTP request that asks, with a Range header, for the bytes after
 * those already written. It returns kDone; kAgain, which resumes after a growing pause; or kEnd,
 * which discards the files and keeps the error. A side file holds the address, so a later run
 * keeps a partial file only for the same address.
 */
#include "Updater/package_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "Common/Utils/HttpRequest.h"
#include "Updater/download_answer.h"
#include "Updater/private_folder.h"
#include "base/log_escape.h"
#include "base/logging.h"
#include "platform/http/http_transfer.h"

namespace jrn::updater {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxLoggedText = 300;
// Caps how much of the side file is read; its content is compared with the whole address.
constexpr size_t kMaxSideFileBytes = 8192;
constexpr long kConnectTimeoutMs = 15000;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr auto kRateWindow = std::chrono::seconds(3);
constexpr auto kResumePause = std::chrono::milliseconds(250);

std::string Shown(const std::string& text) {
  return jrn::base::EscapeLogText(text, kMaxLoggedText);
}

bool IsHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme == "https://";
}

std::string WriteErrorText(int error) {
  switch (error) {
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file is larger than this system allows";
    default:
      return std::string("the download cannot be written: ") + std::strerror(error);
  }
}

// Transfer results after which the same request may go on where it broke.
bool IsCut(int result) {
  switch (result) {
    case jrn::platform::HTTP_COULDNT_CONNECT:
    case jrn::platform::HTTP_OPERATION_TIMEDOUT:
    case 18:  // partial file
    case 52:  // nothing received
    case 55:  // send error
    case 56:  // receive error
      return true;
    default:
      return false;
  }
}

// Removes |path| when it is a link (never following it); false when
// something that is neither a link nor a plain file is in its place.
bool ClearLink(const std::string& path) {
  struct stat info{};
  // Nothing at the path is fine: the place is free.
  if (lstat(path.c_str(), &info) != 0) return true;
  if (S_ISLNK(info.st_mode)) {
    LOG(WARNING) << "Download: removing the link at " << Shown(path);
    return unlink(path.c_str()) == 0;
  }
  return S_ISREG(info.st_mode);
}

std::string ReadSmallFile(const std::string& path) {
  // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting when a FIFO sits in its
  // place; fstat then passes only a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string();
  std::string text;
  char buffer[1024];
  struct stat info{};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    ssize_t n;
    // Reading stops once the text exceeds kMaxSideFileBytes, so at most one buffer beyond the
    // limit is read.
    while (text.size() <= kMaxSideFileBytes && (n = read(fd, buffer, sizeof(buffer))) > 0)
      text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// Retries interrupted writes and continues after short ones; a zero-byte write is reported as EIO,
// so the caller finds a meaningful errno.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Holds references to the spec, the callback and the cancel flag, so these must outlive it;
// DownloadPackage keeps it within one call.
class Download {
 public:
  Download(const DownloadSpec& spec,
           const std::function<void(const DownloadProgress&)>& on_progress,
           const std::atomic<bool>& cancel)
      : spec_(spec), on_progress_(on_progress), cancel_(cancel) {}
  ~Download() {
    if (fd_ >= 0) close(fd_);
  }

  DownloadOutcome Run();

 private:
  enum class Step { kDone, kAgain, kEnd };

  bool Open();
  Step Try();
  Step Refuse(const std::string& error);
  void Restart();
  void Report(bool final_report);
  bool PauseBeforeResume(int attempt);

  const DownloadSpec& spec_;
  const std::function<void(const DownloadProgress&)>& on_progress_;
  const std::atomic<bool>& cancel_;
  DownloadOutcome outcome_;
  // The reason for the latest kAgain, used in the message when the resumes run out.
  std::string last_cut_;
  int fd_ = -1;
  // Bytes in the file so far, which is also where the next Range request starts.
  uint64_t have_ = 0;
  // The expected full size, or 0 when the server gave no length.
  uint64_t total_ = 0;
  Clock::time_point last_report_{};
  // (time, have_) pairs covering about the last kRateWindow, from which the transfer rate is
  // computed.
  std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

DownloadOutcome Download::Run() {
  LOG(INFO) << "Download: " << Shown(spec_.url) << " -> " << Shown(spec_.dest_path);
  // Checked before any file is touched, so a refused address leaves an earlier part in place.
  if (!IsHttps(spec_.url)) {
    outcome_.error = "the download address is not an https address; refused";
    LOG(ERROR) << "Download: " << outcome_.error;
    return outcome_;
  }
  if (!PreparePrivateFolder(FolderOf(spec_.dest_path), &outcome_.error)) return outcome_;
  if (!Open()) {
    LOG(ERROR) << "Download: " << outcome_.error;
    return outcome_;
  }
  // |attempt| counts retries: with max_resumes 3, there are at most four Try calls before giving
  // up.
  for (int attempt = 0;; ++attempt) {
    const Step step = Try();
    if (step == Step::kDone) break;
    if (step == Step::kEnd) return outcome_;
    // When the resumes run out, the partial file and its side file are kept, so a later run for
    // the same address can go on from them.
    if (attempt >= spec_.max_resumes) {
      outcome_.error = "the download broke off too often (" + last_cut_ + ")";
      LOG(ERROR) << "Download: " << outcome_.error << "; " << have_ << " bytes kept";
      return outcome_;
    }
    if (!PauseBeforeResume(attempt)) {
      DiscardDownload(spec_.dest_path);
      outcome_.cancelled = true;
      outcome_.error = "the download was cancelled";
      LOG(INFO) << "Download: cancelled";
      return outcome_;
    }
  }
  // The data must reach the disk before success is reported; EINVAL, from a file that cannot be
  // synced, is not taken as a failure.
  if (fsync(fd_) != 0 && errno != EINVAL) {
    outcome_.error = WriteErrorText(errno);
    DiscardDownload(spec_.dest_path);
    LOG(ERROR) << "Download: " << outcome_.error;
    return outcome_;
  }
  Report(true);
  outcome_.ok = true;
  outcome_.bytes = have_;
  LOG(INFO) << "Download: complete, " << have_ << " bytes";
  return outcome_;
}

// Opens the file for writing, keeping a part an earlier run left for the
// same address.
bool Download::Open() {
  const std::string side = DownloadSideFile(spec_.dest_path);
  if (!ClearLink(spec_.dest_path) || !ClearLink(side)) {
    outcome_.error = "the download file's place is taken by something that is not a file";
    return false;
  }
  struct stat info{};
  // An earlier part is kept only when it is a plain file owned by this user, its side file names
  // exactly this address, and it is no larger than max_bytes. Otherwise it is removed and the
  // download starts at 0.
  if (lstat(spec_.dest_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_uid == geteuid() && ReadSmallFile(side) == spec_.url &&
      static_cast<uint64_t>(info.st_size) <= spec_.max_bytes) {
    have_ = static_cast<uint64_t>(info.st_size);
  } else {
    unlink(spec_.dest_path.c_str());
  }
  // The side file is always written afresh: it is removed, then created with O_EXCL, so nothing
  // that appeared in between is written through.
  unlink(side.c_str());
  const int side_fd =
      open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const bool side_written =
      side_fd >= 0 && WriteAll(side_fd, spec_.url.data(), spec_.url.size());
  // errno is saved before close, which may change it.
  const int side_errno = errno;
  if (side_fd >= 0) close(side_fd);
  if (!side_written) {
    outcome_.error = WriteErrorText(side_errno);
    DiscardDownload(spec_.dest_path);
    return false;
  }
  // There is no O_TRUNC, because a part kept above must survive; fstat repeats the checks on the
  // file actually opened.
  fd_ = open(spec_.dest_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid()) {
    outcome_.error = std::string("the download file cannot be opened: ") + std::strerror(errno);
    DiscardDownload(spec_.dest_path);
    return false;
  }
  // The creation mode applies only to a new file, so a kept file is set to 0600 too.
  fchmod(fd_, 0600);
  // Cuts the file to exactly |have_| bytes (0 for a fresh start) and puts the write position at
  // its end, where the next byte from the server goes.
  if (ftruncate(fd_, static_cast<off_t>(have_)) != 0 ||
      lseek(fd_, static_cast<off_t>(have_), SEEK_SET) < 0) {
    outcome_.error = WriteErrorText(errno);
    DiscardDownload(spec_.dest_path);
    return false;
  }
  if (have_ > 0) LOG(INFO) << "Download: resuming an earlier run's " << have_ << " bytes";
  return true;
}

// Ends the download for good: the error is kept, and the file, the signature file and both side
// files are removed.
Download::Step Download::Refuse(const std::string& error) {
  outcome_.error = error;
  LOG(ERROR) << "Download: " << error;
  DiscardDownload(spec_.dest_path);
  return Step::kEnd;
}

// Used when the server will not continue the file: everything written is dropped, and the next
// request asks from byte 0. It can also run inside the header callback.
void Download::Restart() {
  have_ = 0;
  total_ = 0;
  samples_.clear();
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) < 0)
    LOG(ERROR) << "Download: cannot empty the file: " << std::strerror(errno);
}

Download::Step Download::Try() {
  jrn::platform::HttpTransferOptions options = jrn::net::DeploymentTransferOptions(spec_.url);
  options.connect_timeout_ms = kConnectTimeoutMs;
  options.total_timeout_ms = 0;  // a large build may take long; silence ends it
  options.http_1_1 = true;
  options.max_redirects = 0;
  // Fixed for this try: a Restart inside the callbacks changes have_, but not what this request
  // asked for.
  const uint64_t asked_from = have_;
  if (asked_from > 0) {
    options.headers.push_back("Range: bytes=" + std::to_string(asked_from) + "-");
    LOG(INFO) << "Download: asking for the rest from byte " << asked_from;
  }

  DownloadAnswer answer;
  bool too_large = false;
  bool bad_range = false;
  bool cancelled = false;
  bool stalled = false;
  int write_errno = 0;
  // libcurl's own low-speed limit averages over several seconds; silence
  // is measured here from the last byte, header bytes included.
  uint64_t activity = 0;
  uint64_t activity_seen = 0;
  Clock::time_point last_activity = Clock::now();
  auto is_success = [&answer] { return answer.status >= 200 && answer.status < 300; };

  auto on_header = [&](const char* data, size_t size) -> size_t {
    activity += size;
    answer.AddLine(std::string(data, size));
    // Nothing is decided until the header block is complete and the status is 2xx; other answers
    // are judged after Perform returns.
    if (!answer.complete || !is_success()) return size;
    uint64_t start = 0;
    // Example: with 1000 bytes kept, a 206 must start at byte 1000, and a length of 500 gives a
    // total of 1500. A 200 means the whole file, so the kept bytes are dropped.
    if (answer.status == 206) {
      if (!answer.has_range || answer.range_first != asked_from) {
        bad_range = true;
        return 0;
      }
      start = asked_from;
    } else if (asked_from > 0) {
      LOG(INFO) << "Download: the server sent the whole file again; starting over";
      Restart();
    }
    total_ = answer.has_length ? start + answer.length : 0;
    // Both the announced length and the total are checked against max_bytes; returning 0 stops the
    // transfer.
    if (answer.has_length && (answer.length > spec_.max_bytes || total_ > spec_.max_bytes)) {
      too_large = true;
      return 0;
    }
    return size;
  };
  auto on_body = [&](const char* data, size_t size) -> size_t {
    activity += size;
    // Body bytes of a non-2xx answer, or bytes arriving before its headers are complete, are never
    // written; returning 0 stops the transfer.
    if (!is_success() || !answer.complete) return 0;
    // have_ stays at or below max_bytes, so the subtraction cannot wrap; this also catches a
    // server that sends more than it announced.
    if (size > spec_.max_bytes - have_) {
      too_large = true;
      return 0;
    }
    if (!WriteAll(fd_, data, size)) {
      write_errno = errno;
      return 0;
    }
    have_ += size;
    return size;
  };
  // Returning false stops the transfer; every other call reports progress.
  options.on_progress = [&](uint64_t, uint64_t) {
    if (cancel_.load()) {
      cancelled = true;
      return false;
    }
    const Clock::time_point now = Clock::now();
    if (activity != activity_seen) {
      activity_seen = activity;
      last_activity = now;
    } else if (now - last_activity >= std::chrono::seconds(spec_.stall_timeout_s)) {
      stalled = true;
      return false;
    }
    Report(false);
    return true;
  };

  jrn::platform::HttpTransfer transfer;
  const int result = transfer.Perform(options, on_body, on_header);
  // The code from the transfer is preferred; when it is 0, the one parsed from the header lines is
  // used.
  const long status = transfer.response_code() ? transfer.response_code() : answer.status;
  LOG(INFO) << "Download: result " << result << ", status " << status << ", " << have_
            << " bytes in the file";

  // The final cases are judged first: cancellation, a write failure and an oversized download end
  // the download before the HTTP status is looked at.
  if (cancelled || cancel_.load()) {
    outcome_.cancelled = true;
    return Refuse("the download was cancelled");
  }
  if (write_errno != 0) return Refuse(WriteErrorText(write_errno));
  if (too_large)
    return Refuse("the download is larger than the allowed " +
                  std::to_string(spec_.max_bytes) + " bytes; refused");
  // Redirects are never followed, since max_redirects is 0; only the host goes into the message.
  if (status >= 300 && status < 400) {
    std::string host = UrlHost(answer.location);
    if (host.empty()) host = UrlHost(spec_.url);
    LOG(ERROR) << "Download: redirect to " << Shown(answer.location);
    return Refuse("the download server redirected to " + Shown(host) + "; not followed");
  }
  // A 416 to a Range request whose total equals the bytes kept means the file was already
  // complete; any other 416 starts over.
  if (status == 416 && asked_from > 0) {
    if (answer.has_range && answer.range_total == asked_from) {
      LOG(INFO) << "Download: the earlier run's file is already whole";
      total_ = asked_from;
      return Step::kDone;
    }
    LOG(INFO) << "Download: the server refused the range; starting over";
    Restart();
    last_cut_ = "the server refused to resume";
    return Step::kAgain;
  }
  // A status of 0 passes on, to be judged by the transfer result below.
  if (status != 0 && !(status >= 200 && status < 300))
    return Refuse("the download server answered with status " + std::to_string(status));
  if (bad_range) {
    LOG(ERROR) << "Download: a partial answer that does not continue the file; starting over";
    Restart();
    last_cut_ = "the server sent a part that does not fit";
    return Step::kAgain;
  }
  if (stalled) {
    last_cut_ = "no data for " + std::to_string(spec_.stall_timeout_s) + " s";
    LOG(WARNING) << "Download: stalled after " << have_ << " bytes";
    return Step::kAgain;
  }
  if (result == jrn::platform::HTTP_OK) {
    // Without a length (total_ 0), any clean end counts as complete; with a length, a short body
    // is resumed.
    if (total_ != 0 && have_ != total_) {
      last_cut_ = "the answer ended early";
      return Step::kAgain;
    }
    return Step::kDone;
  }
  const std::string reason = jrn::platform::HttpTransfer::ResultText(result);
  // Only the connection faults listed in IsCut lead to a resume; any other transfer error discards
  // the download.
  if (IsCut(result)) {
    last_cut_ = reason;
    LOG(WARNING) << "Download: broke off after " << have_ << " bytes: " << reason;
    return Step::kAgain;
  }
  return Refuse("the download failed: " + reason);
}

// Every call adds a sample, so the rate stays current; the callback itself runs at most every
// kProgressInterval unless |final_report| is set.
void Download::Report(bool final_report) {
  const Clock::time_point now = Clock::now();
  samples_.emplace_back(now, have_);
  while (samples_.size() > 1 && now - samples_.front().first > kRateWindow)
    samples_.pop_front();
  if (!on_progress_ || (!final_report && now - last_report_ < kProgressInterval)) return;
  last_report_ = now;
  DownloadProgress progress;
  progress.received = have_;
  progress.total = total_;
  // Rate over the samples left in the window: for example, 6 MB more than a sample taken 3 s ago
  // gives 2 MB/s.
  const double seconds =
      std::chrono::duration<double>(now - samples_.front().first).count();
  if (seconds > 0 && have_ >= samples_.front().second)
    progress.bytes_per_second = static_cast<double>(have_ - samples_.front().second) / seconds;
  on_progress_(progress);
}

// False when cancelled while waiting.
bool Download::PauseBeforeResume(int attempt) {
  // The pause grows with each retry, 250 ms before the first and 500 ms before the second, and the
  // cancel flag is polled every 20 ms.
  const Clock::time_point until = Clock::now() + kResumePause * (attempt + 1);
  while (Clock::now() < until) {
    if (cancel_.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !cancel_.load();
}

}  // namespace

std::string DownloadSideFile(const std::string& dest_path) { return dest_path + ".url"; }

void DiscardDownload(const std::string& path) {
  // unlink never follows a link: a planted one goes, its target stays.
  for (const std::string& name :
       {path, DownloadSideFile(path), path + ".sig", DownloadSideFile(path + ".sig")})
    unlink(name.c_str());
}

DownloadOutcome DownloadPackage(const DownloadSpec& spec,
                                const std::function<void(const DownloadProgress&)>& on_progress,
                                const std::atomic<bool>& cancel) {
  // One Download per call, so nothing carries over between downloads except the files on disk.
  Download download(spec, on_progress, cancel);
  return download.Run();
}

}  // namespace jrn::updater
