// Delegates that record what the browser library tells the application.
#ifndef JRN_TESTS_BROWSER_BROWSER_TEST_DELEGATES_H_
#define JRN_TESTS_BROWSER_BROWSER_TEST_DELEGATES_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "easy_cef/src/jrn_cef.h"

namespace jrn::browser_test {

// Records every callback the browser library makes into public vectors that tests read after
// pumping events. LoadError is also the record for context creation, load start and load end, with
// code fixed at 0 for those. Recorder answers popup requests from allow_popups and bridge callers
// from accept_callers, and its navigation answer depends only on the URL text. PageDir makes a
// temporary directory, writes named pages into it as file: URLs, and deletes the whole tree when
// it is destroyed.
struct LoadError {
  int browser_id;
  int frame_id;
  int code;
  std::string url;
};

class Recorder : public easy_cef::BrowserDelegate, public easy_cef::PageDelegate {
 public:
  // The id is appended before on_created runs, so the hook already finds it in created.
  void OnBrowserCreated(int id) override {
    created.push_back(id);
    if (on_created) on_created(id);
  }
  void OnContextCreated(int id, int frame_id, const std::string& url) override {
    contexts.push_back({id, frame_id, 0, url});
  }
  void OnBrowserClosed(int id) override { closed.push_back(id); }
  void OnAllBrowsersClosed() override { ++all_closed; }
  // popups and popup_gestures grow together, so index i of each describes the same request; the
  // answer is read from allow_popups at call time.
  bool OnOpenPopup(int, const std::string& url, bool user_gesture) override {
    popups.push_back(url);
    popup_gestures.push_back(user_gesture);
    return allow_popups;
  }
  // Returns true only for URLs containing "cancel-me"; those URLs are still recorded in browsed.
  bool OnBeforeBrowse(int, const std::string& url, bool user_gesture) override {
    browsed.push_back(url);
    browse_gestures.push_back(user_gesture);
    return url.find("cancel-me") != std::string::npos;
  }
  void OnAddressChange(const std::string& url) override { addresses.push_back(url); }
  void OnResourceLoadComplete(int id, const std::string& frame_url,
                              const easy_cef::HeaderMultimap& request_headers,
                              const easy_cef::HeaderMultimap& response_headers) override {
    resources.push_back({frame_url, request_headers, response_headers});
  }
  // Every caller is recorded, whether or not it is accepted.
  bool AcceptsBridgeCaller(int, const easy_cef::BridgeCaller& caller) override {
    callers.push_back(caller);
    return accept_callers;
  }
  void OnJSNotify(int id, const std::string& first, const platform::VariantList& rest) override {
    notified.push_back({id, first, rest});
  }
  void OnLoadEnd(int id, int frame_id, const std::string& url) override {
    load_ends.push_back({id, frame_id, 0, url});
  }
  void OnLoadStart(int id, int frame_id, const std::string& url) override {
    load_starts.push_back({id, frame_id, 0, url});
  }
  // The error text argument is dropped; only the code and the URL are kept.
  void OnLoadError(int id, int frame_id, int code, const std::string&,
                   const std::string& url) override {
    errors.push_back({id, frame_id, code, url});
  }

  struct Resource {
    std::string frame_url;
    easy_cef::HeaderMultimap request_headers;
    easy_cef::HeaderMultimap response_headers;
  };
  struct Notified {
    int browser_id;
    std::string first;
    platform::VariantList rest;
  };

  bool allow_popups = true;
  bool accept_callers = true;
  std::vector<easy_cef::BridgeCaller> callers;
  // Empty by default, in which case OnBrowserCreated only records the id.
  std::function<void(int)> on_created;
  std::vector<int> created;
  std::vector<int> closed;
  // A count rather than a flag, so a value above 1 shows the callback fired more than once.
  int all_closed = 0;
  std::vector<std::string> popups;
  std::vector<std::string> browsed;
  std::vector<bool> popup_gestures;
  std::vector<bool> browse_gestures;
  std::vector<std::string> addresses;
  std::vector<Resource> resources;
  std::vector<Notified> notified;
  std::vector<LoadError> contexts;
  std::vector<LoadError> load_ends;
  std::vector<LoadError> load_starts;
  std::vector<LoadError> errors;
};

// A temporary folder of test pages, removed with the object.
class PageDir {
 public:
  // mkdtemp replaces the XXXXXX in this writable local array with a unique suffix and creates the
  // directory; dir_ takes its own copy of the path before the array goes out of scope.
  PageDir() {
    char pattern[] = "/tmp/jrn_browser_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~PageDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The page's file: address.
  std::string Write(const std::string& name, const std::string& html) {
    std::ofstream(dir_ / name) << html;
    return "file://" + (dir_ / name).string();
  }
  std::filesystem::path path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace jrn::browser_test

#endif  // JRN_TESTS_BROWSER_BROWSER_TEST_DELEGATES_H_
