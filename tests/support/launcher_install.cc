/*
 * Lays out a throwaway launcher installation in a TempDir, writes its configuration and deployment
 * files, builds its session environment and runs it. LayOutInstallation comes first.
 * WriteDeployment, given DeploymentIni's text, then points the launcher at a PlatformServer, and
 * LauncherEnvironment supplies the environment a Launcher is started with. PostToMainWindow
 * reaches the running main window through its message socket, and FindWindowOfClass finds it on
 * the X server. Launcher owns the process group, the output file and the exit status.
 */
#include "tests/support/launcher_install.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/kit/class_socket.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/child_process.h"
#include "tests/support/display_access.h"

// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace jrn::test {

namespace fs = std::filesystem;

std::string BuildFolder() {
  // Computed once. canonical resolves the /proc link to the real executable and throws if it
  // cannot.
  static const std::string folder = fs::canonical("/proc/self/exe").parent_path().string();
  return folder;
}

std::string InstallPath(const TempDir& dir, const std::string& name) {
  return dir.File("install/" + name);
}

std::vector<std::string> InstalledDumps(const TempDir& dir) {
  std::vector<std::string> found;
  // A missing folder means no dumps rather than an error. Entries come in directory order,
  // unsorted.
  if (!fs::exists(InstallPath(dir, "Data/Dumps"))) return found;
  for (const auto& entry : fs::directory_iterator(InstallPath(dir, "Data/Dumps")))
    found.push_back(entry.path().string());
  return found;
}

void MakePrivateFolder(const std::string& path) {
  fs::create_directories(path);
  // create_directories follows the umask and leaves an existing folder unchanged, so the mode is
  // set afterwards. Parent folders keep their own mode.
  chmod(path.c_str(), 0700);
}

void WriteAppConfig(const TempDir& dir, const std::string& app_lines) {
  dir.Write("install/Config/config.ini", "[app]\n" + app_lines);
}

std::string UpdateDoublePath() { return JRN_UPDATE_DOUBLE; }
std::string BugReportDoublePath() { return JRN_BUGREPORT_DOUBLE; }

void LayOutInstallation(const TempDir& dir, const std::string& app_lines) {
  fs::create_directories(InstallPath(dir, "Config"));
  for (const char* file : {"DovuVuzi", "libVornUI.so"})
    fs::copy_file(BuildFolder() + "/" + file, InstallPath(dir, file));
  fs::copy_file(BugReportDoublePath(), InstallPath(dir, "BugReport"));
  fs::copy_file(UpdateDoublePath(), InstallPath(dir, "Update"));
  fs::copy(BuildFolder() + "/engine", InstallPath(dir, "engine"), fs::copy_options::recursive);
  WriteAppConfig(dir, app_lines);
  dir.Write("install/Config/ver.ini", "[basic]\nver=1.0.0.1\n");
  for (const char* folder : {"run", "xdg", "cache", "home"}) MakePrivateFolder(dir.File(folder));
}

std::string DeploymentIni(const jrn::standins::PlatformServer& server,
                          const DeploymentOptions& options) {
  const std::string port = std::to_string(server.https_port());
  const std::string address =
      options.blackholed             ? jrn::standins::kBlackholeAddress
      : options.api_address.empty() ? jrn::standins::kApiAddress
                                    : options.api_address;
  const std::string dns =
      options.blackholed ? jrn::standins::kBlackholeAddress : jrn::standins::kDnsAddress;
  std::string hosts, pins;
  for (const char* name : {"api", "user", "common", "store", "product"}) {
    // Each of the five names gets the HTTPS port and a pin. With port 8443, hosts reads
    // "api.platform.test:8443,user.platform.test:8443,...".
    hosts += std::string(hosts.empty() ? "" : ",") + name + ".platform.test:" + port;
    pins += std::string(pins.empty() ? "" : ",") + name + ".platform.test=" + address;
  }
  // The five built-in pins always come first, so each extra pin can start with a comma.
  for (const auto& [host, pinned] : options.extra_pins) pins += "," + host + "=" + pinned;
  std::string web = "client_url=" + (options.client_url.empty()
                                         ? "https://api.platform.test:" + port + "/index.html"
                                         : options.client_url) + "\n";
  if (!options.chat_url.empty()) web += "chat_url=" + options.chat_url + "\n";
  if (!options.product_display_name.empty())
    web += "product_display_name=" + options.product_display_name + "\n";
  // HttpDNS is reached on the plain HTTP port at the dns address. The [update] section is written
  // only when a signing key is set.
  return "[api]\nhosts=" + hosts + "\n[httpdns]\naddresses=" + dns + ":" +
         std::to_string(server.http_port()) + "\naccount_id=" + jrn::standins::kTestAccount +
         "\nsecret=" + jrn::standins::kTestSecret +
         "\nallow_local_answers=1\n[web]\n" + web + "[tls]\nca_file=" +
         (options.ca_file.empty() ? server.ca_file() : options.ca_file) +
         "\n[hosts]\naddresses=" + pins + "\n" +
         (options.update_signing_key.empty()
              ? std::string()
              : "[update]\nsigning_key=" + options.update_signing_key + "\n");
}

void WriteDeployment(const TempDir& dir, const std::string& ini) {
  dir.Write("install/Config/deployment.ini", ini);
}

std::vector<std::string> LauncherEnvironment(const TempDir& dir,
                                             const std::vector<std::string>& extra,
                                             bool with_display, const std::string& runtime_dir) {
  // Only these variables reach the launcher, not the test's own, and PATH is fixed.
  std::vector<std::string> env = {
      "XDG_RUNTIME_DIR=" + (runtime_dir.empty() ? dir.File("run") : runtime_dir),
      "XDG_CONFIG_DIRS=" + dir.File("xdg"), "XDG_CONFIG_HOME=" + dir.File("home"),
      "XDG_CACHE_HOME=" + dir.File("cache"), "HOME=" + dir.File("home"),
      "WEBKIT_DISABLE_COMPOSITING_MODE=1", "PATH=/usr/bin:/bin"};
  // Entries in |extra| are appended, not merged, so one that names a variable above adds a second
  // entry for it.
  env.insert(env.end(), extra.begin(), extra.end());
  if (with_display) {
    const std::vector<std::string> display = DisplayEnvironment();
    env.insert(env.end(), display.begin(), display.end());
  }
  return env;
}

bool PostToMainWindow(const std::string& runtime_dir, unsigned message) {
  // The message sockets live in the launcher's runtime folder.
  const char* old = getenv("XDG_RUNTIME_DIR");
  // The value is copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  const bool posted = jrn::kit::PostMessageToClass(kMainWindowClass16, message, 0, 0);
  // Restores the old value, or unsets the variable when it was not set.
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
  return posted;
}

unsigned long FindWindowOfClass(_XDisplay* display, unsigned long window,
                                const std::string& window_class, int depth, bool viewable_only) {
  XClassHint hint = {};
  // The window itself is checked before its children, so depth 0 tests only |window|.
  if (XGetClassHint(display, window, &hint)) {
    const bool match = hint.res_class && window_class == hint.res_class;
    if (hint.res_class) XFree(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    XWindowAttributes attributes;
    // Viewability is queried only after a class match.
    if (match && (!viewable_only || (XGetWindowAttributes(display, window, &attributes) &&
                                     attributes.map_state == IsViewable)))
      return window;
  }
  if (depth == 0) return 0;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  // The search is depth-first and stops at the first match. With depth 2 from the root it covers
  // the root, its children and their children.
  for (unsigned i = 0; i < count && !found; ++i)
    found = FindWindowOfClass(display, children[i], window_class, depth - 1, viewable_only);
  if (children) XFree(children);
  return found;
}

Launcher::Launcher(std::vector<std::string> argv, std::vector<std::string> env,
                   std::string stderr_file, LaunchOptions options)
    : stderr_file_(std::move(stderr_file)) {
  ChildStreams streams;
  int error_pipe[2] = {-1, -1};
  int log = -1;
  // The read end is closed at once, so standard error is a pipe with no reader. Standard output
  // then stays /dev/null, and the file is not opened.
  if (options.closed_stderr && pipe2(error_pipe, O_CLOEXEC) == 0) {
    close(error_pipe[0]);
    streams.err = error_pipe[1];
  } else {
    // O_TRUNC clears output from an earlier run. A failed open gives -1, which means /dev/null.
    log = open(stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    streams.err = log;
    // Never the test's own output: that one ends up in CTest's pipe.
    streams.out = log;
  }
  int out_pipe[2] = {-1, -1};
  // The pipe replaces the log file as standard output only when it is created.
  if (options.pipe_stdout && pipe2(out_pipe, O_CLOEXEC) == 0) streams.out = out_pipe[1];
  pid_ = SpawnInOwnGroup(argv, env, streams);
  // The parent closes its copies of the child's ends, keeping only the reading end of the stdout
  // pipe.
  for (int fd : {error_pipe[1], log, out_pipe[1]})
    if (fd >= 0) close(fd);
  stdout_fd_ = out_pipe[0];
  started_ = Clock::now();
}

Launcher::~Launcher() {
  Kill();
  // Whatever it started and left behind (its web processes, an updater).
  KillGroup(pid_);
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

double Launcher::Seconds() const {
  return std::chrono::duration<double>(Clock::now() - started_).count();
}

bool Launcher::Running() {
  if (!pid_ || exited_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = status;
  }
  return !exited_;
}

int Launcher::Wait(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Polls every 25 ms, and Wait(0) checks only once.
  while (Running() && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!exited_) return -1000;
  // A process that called exit(3) gives 3, and one ended by SIGKILL gives -9.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
}

void Launcher::Kill() {
  if (!Running()) return;
  KillGroup(pid_);
  // Gives the killed leader up to 10 s to be reaped.
  Wait(10000);
}

// Read anew on each call. With closed_stderr this run never writes the file.
std::string Launcher::Stderr() const { return ReadFileBytes(stderr_file_); }

bool Launcher::Said(const std::string& text) const {
  // Searches the whole file as one string, so |text| may span lines.
  return Stderr().find(text) != std::string::npos;
}

}  // namespace jrn::test
