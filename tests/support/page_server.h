// Test pages over http from 127.0.0.1, one server for the whole test
// program. The page-script bridge trusts http(s) origins only: WebKit
// gives every local file an opaque origin, so file: pages cannot use it.
#ifndef JRN_TESTS_SUPPORT_PAGE_SERVER_H_
#define JRN_TESTS_SUPPORT_PAGE_SERVER_H_

#include <filesystem>
#include <string>

namespace jrn::standins {
class PlatformServer;
}

namespace jrn::test_support {

// Started on first use; lives until the program ends. Any thread.
class PageServer {
 public:
  static PageServer& Get();
  // "http://127.0.0.1:<port>": what the bridge must trust for the pages.
  const std::string& origin() const { return origin_; }
  // Files below it are served at origin() + "/" + their relative path.
  const std::filesystem::path& root() const { return root_; }
  // For pages made on the fly (Handle), faults and request counts; files
  // below root() answer every other path.
  standins::PlatformServer& server() { return *server_; }

 private:
  PageServer();
  standins::PlatformServer* server_;
  std::filesystem::path root_;
  std::string origin_;
};

// A folder of pages below the server's root, removed with the object.
class ServedPages {
 public:
  ServedPages();
  ~ServedPages();
  ServedPages(const ServedPages&) = delete;
  ServedPages& operator=(const ServedPages&) = delete;
  // Writes |name| and gives its http address.
  std::string Write(const std::string& name, const std::string& content);
  // The http address of |name| in this folder (written or not).
  std::string Url(const std::string& name) const;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace jrn::test_support

#endif  // JRN_TESTS_SUPPORT_PAGE_SERVER_H_
