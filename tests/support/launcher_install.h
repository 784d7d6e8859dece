// The real launcher run from an installation folder laid out in a temp
// folder: the layout copied from the build folder, the deployment file that
// sends it to the stand-in of the platform's services, its session
// environment, the process itself and its main window on the X server.
// For the end-to-end tests and the start-up bench; any one thread.
#ifndef JRN_TESTS_SUPPORT_LAUNCHER_INSTALL_H_
#define JRN_TESTS_SUPPORT_LAUNCHER_INSTALL_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace jrn::standins {
class PlatformServer;
}

// Xlib's own types, without its macros in every includer.
struct _XDisplay;

namespace jrn::test {

// The main window's class (its X WM_CLASS and message class).
constexpr char kMainWindowClass[] = "DlgMainBA9C3BC0_DOVUVUZI";
constexpr char16_t kMainWindowClass16[] = u"DlgMainBA9C3BC0_DOVUVUZI";
// The updater's way of ending the running launcher.
constexpr unsigned kExitMessage = 2135;

// The folder of the running program (the build's output folder).
std::string BuildFolder();

// |dir|/install/|name|.
std::string InstallPath(const TempDir& dir, const std::string& name);

// The updater's test double (standins/update), built outside the output
// folder so that nothing ships it.
std::string UpdateDoublePath();
// The crash reporter's double; LayOutInstallation copies it as "BugReport".
std::string BugReportDoublePath();

// The installation as the installer leaves it, in |dir|/install: the
// programs (the updater's double as "Update"), engine/, Config/ver.ini (1.0.0.1), Config/config.ini with
// |app_lines| under [app]; and the session's private run, xdg, cache and
// home folders beside it. Throws std::filesystem errors.
void LayOutInstallation(const TempDir& dir, const std::string& app_lines);

// Config/config.ini: "[app]\n" + |app_lines|.
void WriteAppConfig(const TempDir& dir, const std::string& app_lines);

// The crash dumps in the installation's Data/Dumps folder (full paths).
std::vector<std::string> InstalledDumps(const TempDir& dir);

// Creates |path| (and parents), readable by its owner only.
void MakePrivateFolder(const std::string& path);

// What differs between the deployments the tests and the bench need.
struct DeploymentOptions {
  // API hosts and HttpDNS on the address whose connections never complete.
  bool blackholed = false;
  // "" for https://api.platform.test:<port>/index.html.
  std::string client_url;
  std::string chat_url;              // "" leaves the key out
  std::string product_display_name;  // "" leaves the key out
  std::string ca_file;               // "" for the stand-in's CA file
  // [update] signing_key: the key update packages are signed with ("" none).
  std::string update_signing_key;
  // Where the API hosts are pinned when not blackholed; "" for the
  // stand-in's kApiAddress (another: a relay in front of it).
  std::string api_address;
  // host=address pins after the API hosts' own.
  std::vector<std::pair<std::string, std::string>> extra_pins;
};

// deployment.ini pinning every API host of the platform to |server| (or to
// the blackhole), with its HttpDNS, test account and CA.
std::string DeploymentIni(const jrn::standins::PlatformServer& server,
                          const DeploymentOptions& options = {});

// Config/deployment.ini of the installation.
void WriteDeployment(const TempDir& dir, const std::string& ini);

// The launcher's session: the private folders of |dir|, |extra| variables,
// and DISPLAY with its XAUTHORITY when |with_display| and the test has one.
// |runtime_dir| "" is |dir|/run.
std::vector<std::string> LauncherEnvironment(const TempDir& dir,
                                             const std::vector<std::string>& extra = {},
                                             bool with_display = true,
                                             const std::string& runtime_dir = "");

// Posts |message| to the main window's class of the launcher whose runtime
// folder is |runtime_dir|, as the updater does. Leaves this process's
// environment as it was.
bool PostToMainWindow(const std::string& runtime_dir, unsigned message = kExitMessage);

// The first window of class |window_class| at most |depth| levels below
// |window| (viewable ones only when asked); 0 when there is none.
unsigned long FindWindowOfClass(_XDisplay* display, unsigned long window,
                                const std::string& window_class, int depth,
                                bool viewable_only = false);

struct LaunchOptions {
  // Standard error a pipe whose reading end is closed, not the file.
  bool closed_stderr = false;
  // Standard output a pipe; read it through stdout_fd().
  bool pipe_stdout = false;
};

// One spawned process (argv[0] a path) with its standard output and error
// in a file, leading a process group of its own; the group is killed when
// the object goes (or when the test process dies).
class Launcher {
 public:
  using Clock = std::chrono::steady_clock;

  Launcher(std::vector<std::string> argv, std::vector<std::string> env, std::string stderr_file,
           LaunchOptions options = {});
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // 0 when the spawn failed.
  pid_t pid() const { return pid_; }
  // The reading end of its standard output (pipe_stdout), or -1.
  int stdout_fd() const { return stdout_fd_; }
  double Seconds() const;
  bool Running();
  // Exit code, -signal when a signal ended it, or -1000 while it runs.
  int Wait(int timeout_ms);
  // SIGKILL to its group and reaps it, if it still runs.
  void Kill();
  std::string Stderr() const;
  bool Said(const std::string& text) const;

 private:
  std::string stderr_file_;
  pid_t pid_ = 0;
  int stdout_fd_ = -1;
  bool exited_ = false;
  int status_ = 0;
  Clock::time_point started_;
};

}  // namespace jrn::test

#endif  // JRN_TESTS_SUPPORT_LAUNCHER_INSTALL_H_
