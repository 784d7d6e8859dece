// The stand-in serving one update file over TLS, the deployment pointing at
// it (its CA, its host pins, its signing key) and a fresh private folder
// for the download, for each test.
#ifndef TESTS_UPDATE_DOWNLOAD_FIXTURE_H_
#define TESTS_UPDATE_DOWNLOAD_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Common/Utils/Deployment.h"
#include "Updater/package_download.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {

class DownloadTest : public ::testing::Test {
 protected:
  static constexpr char kName[] = "DovuVuzi-2.0.0.deb";
  static constexpr size_t kPackageBytes = 3 * 1024 * 1024 + 17;

  void SetUp() override {
    // Bytes that do not repeat, so a part in the wrong place shows.
    package_.resize(kPackageBytes);
    uint32_t state = 2463534242u;
    for (char& c : package_) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      c = static_cast<char>(state);
    }
    temp_.Write("served/" + std::string(kName), package_);
    ASSERT_TRUE(server_.Start(standins::StandardServerOptions()));
    server_.ServeUpdateFiles(temp_.File("served"));
    SetDeployment(standins::DeploymentFor(server_));
  }
  void TearDown() override {
    server_.Stop();
    SetDeployment(Deployment());
  }

  std::string Url() const { return server_.UpdateFileUrl(standins::kApiHost, kName); }
  std::string Folder() const { return temp_.File("state/download"); }
  std::string Dest() const { return Folder() + "/" + kName; }
  jrn::updater::DownloadSpec Spec() const {
    jrn::updater::DownloadSpec spec;
    spec.url = Url();
    spec.dest_path = Dest();
    return spec;
  }
  jrn::updater::DownloadOutcome Download(const jrn::updater::DownloadSpec& spec) {
    return jrn::updater::DownloadPackage(spec, {}, no_cancel_);
  }
  // The Range headers of the package's requests, in order ("" for none).
  std::vector<std::string> PackageRanges() const {
    std::vector<std::string> ranges;
    for (const standins::RequestRecord& r : server_.Requests()) {
      if (r.path != "/updates/" + std::string(kName)) continue;
      auto found = r.headers.find("range");
      ranges.push_back(found == r.headers.end() ? "" : found->second);
    }
    return ranges;
  }

  TempDir temp_;
  standins::PlatformServer server_;
  std::string package_;
  std::atomic<bool> no_cancel_{false};
};

}  // namespace jrn::test

#endif  // TESTS_UPDATE_DOWNLOAD_FIXTURE_H_
