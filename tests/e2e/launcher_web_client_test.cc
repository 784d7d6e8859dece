// The web client as a real site in the real launcher: the client's name in
// every frame and on the wire, a login (server and script cookies, session
// and persistent, local storage, IndexedDB) kept across runs and across
// the move out of the cache folder, and the modes of every file the engine
// wrote. The stand-in serves the pages and logs every request's headers.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Launcher/startup_steps.h"
#include "platform/engine/user_agent.h"
#include "standins/platform_server/request_log.h"
#include "tests/e2e/launcher_fixture.h"

namespace e2e {
namespace {

// Reads what the last run stored, stores the login for the next one, then
// reports. Reading the agent comes first: no earlier script could have
// changed it.
constexpr char kClientPage[] = R"(<!doctype html><html><body>
<script>var agent = navigator.userAgent, version = navigator.appVersion;</script>
<iframe src="/frame.html"></iframe>
<script>
function idb(value) {
  return new Promise(function(done) {
    var open = indexedDB.open('logins', 1);
    open.onupgradeneeded = function() { open.result.createObjectStore('kv'); };
    open.onerror = function() { done('error'); };
    open.onsuccess = function() {
      var db = open.result, tx = db.transaction('kv', 'readwrite'), store = tx.objectStore('kv');
      var got = store.get('k');
      store.put(value, 'k');
      tx.oncomplete = function() { db.close(); done(got.result === undefined ? '' : got.result); };
      tx.onerror = function() { done('error'); };
    };
  });
}
(async function() {
  var found = {ua: agent, av: version, cookie: document.cookie,
               ls: localStorage.getItem('k') || '', idb: await idb('v1')};
  localStorage.setItem('k', 'v1');
  document.cookie = 'script_session=s1; path=/';
  await fetch('/report?' + new URLSearchParams(found));
})();
</script></body></html>)";

constexpr char kFramePage[] =
    "<!doctype html><script>fetch('/report-frame?' + new URLSearchParams("
    "{ua: navigator.userAgent, av: navigator.appVersion}));</script>";

constexpr char kDataFolder[] = "data/DovuVuzi/webdata";
constexpr char kCacheFolder[] = "cache/DovuVuzi/htmlcache";

Reply Html(const std::string& body) {
  Reply reply;
  reply.body = body;
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  return reply;
}

class LauncherWebClientTest : public LauncherFixture {
 protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    if (HasFatalFailure()) return;
    // Again, with the request log.
    server_.Stop();
    jrn::standins::PlatformServerOptions options = jrn::standins::StandardServerOptions();
    options.request_log_path = dir_.File("requests.log");
    ASSERT_TRUE(server_.Start(options));
    server_.SetChannelReply(Reply::Json(R"({"status_code":1000,"data":{"is_checking":0}})"));
    server_.SetUpdateReply(Reply::Json(R"({"code":0,"data":{"version":"1.0.0.1"}})"));
    jrn::test::WriteDeployment(dir_, DeploymentIni());
    server_.Handle("/index.html", [](const jrn::standins::RequestRecord&) {
      Reply reply = Html(kClientPage);
      reply.headers.push_back({"Set-Cookie", "sid=abc; Path=/; Secure; HttpOnly"});
      reply.headers.push_back({"Set-Cookie", "keep=p1; Max-Age=86400; Path=/"});
      return reply;
    });
    server_.Handle("/frame.html", [](const jrn::standins::RequestRecord&) {
      return Html(kFramePage);
    });
    server_.Handle("/report", [](const jrn::standins::RequestRecord&) { return Reply::Json("{}"); });
  }

  // One launcher run until the page has reported, then a normal exit. The
  // page's report and the main page's requests of this run.
  struct Run {
    jrn::standins::RequestRecord report;
    jrn::standins::RequestRecord frame_report;
    std::string stderr_text;
  };
  Run RunOnce(const std::string& name) {
    Run run;
    server_.ClearRequests();
    auto launcher = std::make_unique<Launcher>(
        std::vector<std::string>{Install("DovuVuzi")},
        jrn::test::LauncherEnvironment(dir_, {"XDG_DATA_HOME=" + dir_.File("data")}),
        dir_.File(name + ".stderr.txt"));
    const auto reported = [&](const std::string& path) {
      for (const auto& r : server_.Requests())
        if (r.path == path) return true;
      return false;
    };
    EXPECT_TRUE(WaitFor([&] {
      return (reported("/report") && reported("/report-frame")) || !launcher->Running();
    }, 90000)) << launcher->Stderr();
    for (const auto& r : server_.Requests()) {
      if (r.path == "/report") run.report = r;
      if (r.path == "/report-frame") run.frame_report = r;
    }
    EXPECT_TRUE(PostExit());
    EXPECT_EQ(launcher->Wait(30000), 0) << launcher->Stderr();
    run.stderr_text = launcher->Stderr();
    return run;
  }

  // Every file below |folder| 0600, every folder 0700; how many files.
  static size_t ExpectPrivateTree(const std::string& folder) {
    size_t files = 0;
    struct stat st;
    EXPECT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (lstat(entry.path().c_str(), &st) != 0) {
        ADD_FAILURE() << entry.path();
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        EXPECT_EQ(st.st_mode & 07777, 0700u) << entry.path();
      } else {
        EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path();
        ++files;
      }
    }
    return files;
  }

  static void ExpectLoginKept(const Run& run) {
    EXPECT_EQ(run.report.params.at("ls"), "v1");
    EXPECT_EQ(run.report.params.at("idb"), "v1");
    const std::string cookie = run.report.params.at("cookie");
    EXPECT_NE(cookie.find("keep=p1"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("script_session=s1"), std::string::npos) << cookie;
  }

  // What the request log holds, for failure messages.
  std::string LoggedRequests() const {
    return jrn::test::ReadFileBytes(dir_.File("requests.log"));
  }

  // The browser's request of the page (the start-up probe sends no cookies)
  // as the request log has it.
  std::string PageCookieHeader() const {
    std::string cookie;
    for (const auto& r : jrn::standins::ReadRequestLog(dir_.File("requests.log"))) {
      if (r.path.rfind("/index.html", 0) == 0 && r.headers.count("cookie"))
        cookie = r.headers.at("cookie");
    }
    return cookie;
  }
};

TEST_F(LauncherWebClientTest, EveryFrameReadsTheAgentAndEveryRequestCarriesItsHeaderForm) {
  const Run run = RunOnce("agent");
  const std::string header = jrn::engine::UserAgentHeaderValue(kUserAgent);
  ASSERT_NE(header, kUserAgent);
  EXPECT_EQ(run.report.params.at("ua"), kUserAgent);
  EXPECT_EQ(run.report.params.at("av"), jrn::engine::AppVersionOf(kUserAgent));
  EXPECT_EQ(run.frame_report.params.at("ua"), kUserAgent);
  EXPECT_EQ(run.frame_report.params.at("av"), jrn::engine::AppVersionOf(kUserAgent));

  // The page, its frame, its fetches and the start-up probe: one agent.
  size_t page_requests = 0;
  std::map<std::string, size_t> seen;
  for (const auto& r : jrn::standins::ReadRequestLog(dir_.File("requests.log"))) {
    const bool page = r.path.rfind("/index.html", 0) == 0;  // the browser adds "/?ver=…"
    if (page || r.path == "/frame.html" || r.path.rfind("/report", 0) == 0) {
      SCOPED_TRACE(r.target);
      ASSERT_TRUE(r.headers.count("user-agent"));
      EXPECT_EQ(r.headers.at("user-agent"), header);
      page_requests += page;
    }
  }
  EXPECT_GE(page_requests, 2u) << "the probe and the browser\n" << LoggedRequests();
  EXPECT_EQ(run.stderr_text.find("CRITICAL"), std::string::npos) << run.stderr_text;
}

TEST_F(LauncherWebClientTest, LoginSurvivesRestartsAndTheMoveOutOfTheCacheFolder) {
  // An earlier version left the cache folder open to others.
  dir_.Write(std::string(kCacheFolder) + "/left-open", "x");
  fs::permissions(dir_.File(kCacheFolder), fs::perms(0755));
  fs::permissions(dir_.File(std::string(kCacheFolder) + "/left-open"), fs::perms(0644));

  const Run first = RunOnce("first");
  EXPECT_EQ(first.report.params.at("ls"), "");
  EXPECT_EQ(first.report.params.at("idb"), "");
  // Website data in the data folder, only the cache in the cache folder.
  const std::string data = dir_.File(kDataFolder), cache = dir_.File(kCacheFolder);
  EXPECT_TRUE(fs::exists(data + "/cookies.sqlite"));
  EXPECT_TRUE(fs::exists(data + "/session-cookies"));
  EXPECT_FALSE(fs::exists(cache + "/cookies.sqlite"));
  EXPECT_GT(ExpectPrivateTree(data), 2u);
  ExpectPrivateTree(cache);

  // The server's session and persistent cookies come back with the page,
  // the script's session cookie, local storage and IndexedDB with it.
  const Run second = RunOnce("second");
  ExpectLoginKept(second);
  std::string cookie = PageCookieHeader();
  for (const char* expected : {"sid=abc", "keep=p1", "script_session=s1"})
    EXPECT_NE(cookie.find(expected), std::string::npos) << cookie;

  // As an earlier version kept it: everything in the cache folder.
  for (const auto& entry : fs::directory_iterator(data))
    fs::rename(entry.path(), cache + "/" + entry.path().filename().string());
  fs::remove(data);
  fs::remove(dir_.File("requests.log"));
  const Run moved = RunOnce("moved");
  ExpectLoginKept(moved);
  cookie = PageCookieHeader();
  for (const char* expected : {"sid=abc", "keep=p1", "script_session=s1"})
    EXPECT_NE(cookie.find(expected), std::string::npos) << cookie << "\n" << LoggedRequests();
  EXPECT_TRUE(fs::exists(data + "/cookies.sqlite"));
  EXPECT_FALSE(fs::exists(cache + "/cookies.sqlite"));
  EXPECT_FALSE(fs::exists(cache + "/session-cookies"));
  ExpectPrivateTree(data);
  ExpectPrivateTree(cache);
}

// A launcher killed without its exit keeps the session cookies of its last
// timed save: the login held in a session cookie survives the crash.
TEST_F(LauncherWebClientTest, AKilledLauncherKeepsTheSessionCookiesOfItsLastSave) {
  auto launcher = std::make_unique<Launcher>(
      std::vector<std::string>{Install("DovuVuzi")},
      jrn::test::LauncherEnvironment(dir_, {"XDG_DATA_HOME=" + dir_.File("data")}),
      dir_.File("killed.stderr.txt"));
  // The file is a GVariant: its strings are there as they are.
  const std::string saved = dir_.File(std::string(kDataFolder) + "/session-cookies");
  ASSERT_TRUE(WaitFor([&] {
    const std::string bytes = jrn::test::ReadFileBytes(saved);
    return (bytes.find("sid") != std::string::npos && bytes.find("abc") != std::string::npos) ||
           !launcher->Running();
  }, 90000)) << launcher->Stderr();
  ASSERT_TRUE(launcher->Running());
  launcher->Kill();

  RunOnce("after-kill");
  const std::string cookie = PageCookieHeader();
  EXPECT_NE(cookie.find("sid=abc"), std::string::npos) << cookie << "\n" << LoggedRequests();
}

}  // namespace
}  // namespace e2e
