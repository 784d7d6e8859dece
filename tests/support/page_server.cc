/*
 * Runs one static file server for the whole test program from a private folder under /tmp, and
 * gives each test its own subfolder there. Get builds the server on first call and never deletes
 * it; ServedPages reads root() when made and origin() in Url, so a written file is served at
 * origin, folder name, file name.
 */
#include "tests/support/page_server.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "standins/platform_server/platform_server.h"

namespace jrn::test_support {

PageServer& PageServer::Get() {
  static PageServer* server = new PageServer();  // serves until exit
  return *server;
}

PageServer::PageServer() {
  char pattern[] = "/tmp/jrn_pages_XXXXXX";
  // mkdtemp rewrites the six X's in place, so the pattern must be a writable array.
  const char* made = mkdtemp(pattern);
  if (!made) {
    std::perror("page server folder");
    std::abort();
  }
  root_ = made;
  server_ = new standins::PlatformServer();  // lives with the program
  auto* server = server_;
  standins::PlatformServerOptions options;
  options.static_dir = root_.string();
  if (!server->Start(options)) {
    std::fprintf(stderr, "page server did not start\n");
    std::abort();
  }
  origin_ = "http://127.0.0.1:" + std::to_string(server->http_port());
}

ServedPages::ServedPages() {
  std::filesystem::path pattern = PageServer::Get().root() / "pagesXXXXXX";
  std::string text = pattern.string();
  // data() is writable since C++17, and mkdtemp's random name keeps two ServedPages apart.
  const char* made = mkdtemp(text.data());
  if (!made) {
    std::perror("page folder");
    std::abort();
  }
  dir_ = made;
}

ServedPages::~ServedPages() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ServedPages::Write(const std::string& name, const std::string& content) {
  std::ofstream(dir_ / name, std::ios::binary) << content;
  return Url(name);
}

std::string ServedPages::Url(const std::string& name) const {
  // Only the folder's last name is used because the root itself is served; folder pagesAb12Cd and
  // a.html give origin/pagesAb12Cd/a.html.
  return PageServer::Get().origin() + "/" + dir_.filename().string() + "/" + name;
}

}  // namespace jrn::test_support
