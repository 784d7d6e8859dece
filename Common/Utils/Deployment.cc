/*
 * Reads the deployment INI into a Deployment and keeps one process-wide copy. GetDeployment loads
 * it on first use from DeploymentFilePath, which prefers the system-wide file named after
 * DeploymentProgramName and otherwise uses Config/deployment.ini in the module folder. The result
 * is cached under DeploymentLock as a shared pointer and handed out by value. SetDeployment
 * replaces the cache, and UseDeploymentOfProgram changes the program name used for later path
 * lookups. A failed load still caches an empty Deployment, so the file is not read again.
 */
#include "Common/Utils/Deployment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Common/Utils/Utils.h"
#include "base/ini.h"
#include "base/logging.h"
#include "base/string_conversions.h"

namespace {

std::mutex& DeploymentLock() {
  static std::mutex lock;
  return lock;
}

// Null until loaded; replaced whole, so readers copy under the lock.
std::shared_ptr<const Deployment>& Current() {
  static std::shared_ptr<const Deployment> current;
  return current;
}

// An all-blank text gives empty; "  a b \r\n" gives "a b".
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// "a, ,b," gives {"a","b"}, and empty text gives no items. The loop ends once start passes the
// end, because the last piece sets start to size+1.
std::vector<StringA> SplitList(const std::string& text) {
  std::vector<StringA> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = Trim(text.substr(start, comma - start));
    if (!item.empty()) items.push_back(item);
    start = comma + 1;
  }
  return items;
}

// "api.example.com:443" -> "api.test.example.com:443".
StringA TestVariant(const StringA& host) {
  std::string text = host.str();
  size_t dot = text.find('.');
  if (dot == std::string::npos) return host;
  return text.substr(0, dot) + ".test" + text.substr(dot);
}

// A missing key gives empty text; the wide value is converted to UTF-8 and trimmed.
std::string ReadValue(const jrn::base::Ini& ini, const char16_t* section,
                      const char16_t* key) {
  StringW value;
  if (!ini.Read(section, key, value)) return std::string();
  return Trim(jrn::base::WideToUtf8(value).str());
}

// The folder keeps its trailing slash: "/opt/x/Config/deployment.ini" gives "/opt/x/Config/". A
// path without a slash gives empty.
StringW FolderOf(const StringW& path) {
  int slash = path.ReverseFind(u'/');
  return slash < 0 ? StringW() : path.Left(slash + 1);
}

}  // namespace

// The reset comes first, so every false return leaves default values. The fopen probe checks that
// the file can be read before the Ini object is built.
bool LoadDeploymentFile(const StringW& path, Deployment* out) {
  *out = Deployment();
  const std::string narrow_path = jrn::base::WideToUtf8(path).str();
  if (FILE* probe = fopen(narrow_path.c_str(), "rb")) {
    fclose(probe);
  } else {
    return false;
  }
  jrn::base::Ini ini(path);

  out->api_hosts = SplitList(ReadValue(ini, u"api", u"hosts"));
  out->api_test_hosts = SplitList(ReadValue(ini, u"api", u"test_hosts"));
  // Test hosts are derived from the production list only when none are listed.
  if (out->api_test_hosts.empty()) {
    for (const StringA& host : out->api_hosts)
      out->api_test_hosts.push_back(TestVariant(host));
  }
  // channel_host and update_host fall back to the first API host, or stay empty when there is
  // none.
  const StringA first = out->api_hosts.empty() ? StringA() : out->api_hosts[0];
  out->channel_host = ReadValue(ini, u"api", u"channel_host");
  if (out->channel_host.IsEmpty()) out->channel_host = first;
  out->update_host = ReadValue(ini, u"api", u"update_host");
  if (out->update_host.IsEmpty()) out->update_host = first;

  out->httpdns_addresses = SplitList(ReadValue(ini, u"httpdns", u"addresses"));
  out->httpdns_account_id = ReadValue(ini, u"httpdns", u"account_id");
  out->httpdns_secret = ReadValue(ini, u"httpdns", u"secret");
  const std::string allow_local = ReadValue(ini, u"httpdns", u"allow_local_answers");
  // Only the exact texts "1", "true" and "yes" turn this on; "True" or "on" leave it off.
  out->httpdns_allow_local = allow_local == "1" || allow_local == "true" || allow_local == "yes";

  out->web_client_url = ReadValue(ini, u"web", u"client_url");
  out->chat_url = ReadValue(ini, u"web", u"chat_url");
  out->bridge_origins = SplitList(ReadValue(ini, u"web", u"bridge_origins"));
  out->platform_web_address = ReadValue(ini, u"web", u"platform_web_address");
  out->product_display_name =
      jrn::base::Utf8ToWide(ReadValue(ini, u"web", u"product_display_name"));

  std::string ca = ReadValue(ini, u"tls", u"ca_file");
  // A relative path is joined to the file's folder: "certs/ca.pem" beside
  // "/opt/x/Config/deployment.ini" becomes "/opt/x/Config/certs/ca.pem".
  if (!ca.empty() && ca[0] != '/')
    ca = jrn::base::WideToUtf8(FolderOf(path)).str() + ca;
  out->ca_file = ca;

  // Entries are comma-separated "name=address" pairs. A pair without '=' or with an empty side is
  // skipped, and a later duplicate name overwrites an earlier one.
  for (const StringA& pair : SplitList(ReadValue(ini, u"hosts", u"addresses"))) {
    const std::string& text = pair.str();
    size_t equal = text.find('=');
    if (equal == std::string::npos) continue;
    std::string name = Trim(text.substr(0, equal));
    std::string address = Trim(text.substr(equal + 1));
    if (!name.empty() && !address.empty()) out->host_addresses[name] = address;
  }
  out->update_signing_key = ReadValue(ini, u"update", u"signing_key");
  out->crash_upload_url = ReadValue(ini, u"crash", u"upload_url");
  return true;
}

namespace {

// The program whose deployment this process uses: its own, or the
// launcher's for the programs that ship beside it.
struct ProgramName {
  std::mutex lock;
  // Empty means the executable's own base name (GetExeBaseName).
  StringW name;
};

ProgramName& DeploymentProgram() {
  static ProgramName program;
  return program;
}

StringW DeploymentProgramName() {
  ProgramName& program = DeploymentProgram();
  std::lock_guard<std::mutex> hold(program.lock);
  return program.name.IsEmpty() ? GetExeBaseName() : program.name;
}

}  // namespace

// Affects later path lookups only; a deployment that is already cached is not reloaded.
void UseDeploymentOfProgram(const StringW& base_name) {
  ProgramName& program = DeploymentProgram();
  std::lock_guard<std::mutex> hold(program.lock);
  program.name = base_name;
}

StringW SystemDeploymentFilePath() {
  // The first entry only, as the registry stand-in reads it; a relative
  // entry is not a system folder.
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  // "/usr/local/etc/:/etc" yields "/usr/local/etc/", whose trailing slash is then dropped. An
  // unset, empty or relative first entry falls back to /etc/xdg.
  std::string first = dirs ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "";
  if (first.empty() || first[0] != '/') first = "/etc/xdg";
  if (first.size() > 1 && first.back() == '/') first.pop_back();
  return jrn::base::Utf8ToWide(first + "/") + DeploymentProgramName() + u"/deployment.ini";
}

StringW DeploymentFilePath() {
  const StringW system = SystemDeploymentFilePath();
  std::error_code error;
  // The error_code overload does not throw. The fopen probe then confirms the file is readable,
  // not only present.
  if (std::filesystem::is_regular_file(jrn::base::WideToUtf8(system).str(), error)) {
    if (FILE* probe = fopen(jrn::base::WideToUtf8(system).str().c_str(), "rb")) {
      fclose(probe);
      return system;
    }
  }
  return GetModuleDirW() + u"Config/deployment.ini";
}

Deployment GetDeployment() {
  // The lock is held while the file is read, so concurrent first callers wait and all see the same
  // result. The copy returned needs no lock afterwards.
  std::lock_guard<std::mutex> hold(DeploymentLock());
  std::shared_ptr<const Deployment>& current = Current();
  if (!current) {
    auto loaded = std::make_shared<Deployment>();
    if (!LoadDeploymentFile(DeploymentFilePath(), loaded.get()))
      LOG(ERROR) << "Deployment configuration missing: "
                 << jrn::base::WideToUtf8(DeploymentFilePath()).str();
    current = loaded;
  }
  return *current;
}

// Callers that already took a copy keep it; only later GetDeployment calls see the new values.
void SetDeployment(const Deployment& deployment) {
  std::lock_guard<std::mutex> hold(DeploymentLock());
  Current() = std::make_shared<const Deployment>(deployment);
}
