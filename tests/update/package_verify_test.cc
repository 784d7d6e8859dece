// The checks of a downloaded build: MD5 and the detached Ed25519 signature
// the stand-in makes with its own key (OpenSSL there, Crypto++ here).
#include <sys/stat.h>

#include "Updater/package_verify.h"
#include "tests/update/download_fixture.h"

namespace jrn::test {
namespace {

// Every test starts with the package already downloaded to Dest() by SetUp.
class VerifyTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    const jrn::updater::DownloadOutcome outcome = Download(Spec());
    ASSERT_TRUE(outcome.ok) << outcome.error;
  }
  // Fetches Url() + ".sig" and returns the signature bytes. Dest() + ".sig" is the download
  // target, and the Signature test checks that this file does not remain.
  std::string Signature() {
    std::string signature;
    const jrn::updater::DownloadOutcome outcome =
        jrn::updater::DownloadSignature(Url() + ".sig", Dest() + ".sig", &signature, no_cancel_);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    return signature;
  }
  // Counts the server's requests for the package's .sig path, for example after ClearRequests.
  size_t SignatureRequests() const {
    return server_.CountRequests("/updates/" + std::string(kName) + ".sig");
  }
};

TEST_F(VerifyTest, Md5) {
  const std::string right = standins::PlatformServer::Md5HexOf(package_);
  std::string upper = right;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  std::string wrong = right;
  // Changes the first hex digit to another valid hex digit, so only the value is wrong and not the
  // format.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  struct Case {
    std::string md5;
    bool ok;
  } cases[] = {{right, true}, {upper, true},         {wrong, false},
               {"", false},   {right + "0", false},  {right.substr(0, 31) + "g", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.md5);
    std::string error;
    EXPECT_EQ(jrn::updater::VerifyMd5(Dest(), c.md5, &error), c.ok) << error;
    EXPECT_EQ(error.empty(), c.ok);
  }
}

TEST_F(VerifyTest, Signature) {
  const std::string key = server_.UpdateSigningPublicKeyHex();
  const std::string signature = Signature();
  // An Ed25519 signature is 64 raw bytes.
  ASSERT_EQ(signature.size(), 64u);
  struct stat info{};
  // A successful lstat here would mean the fetched signature file was left on disk.
  EXPECT_NE(lstat((Dest() + ".sig").c_str(), &info), 0) << "the fetched signature file stays";
  std::string other_key = key;
  // The hex key character at index 10 becomes a different hex digit, giving a well-formed but
  // wrong key.
  other_key[10] = other_key[10] == 'a' ? 'b' : 'a';
  std::string flipped = signature;
  // Flips the lowest bit of the last signature byte.
  flipped[63] = static_cast<char>(flipped[63] ^ 1);
  struct Case {
    const char* name;
    std::string signature;
    std::string key;
    bool ok;
  } cases[] = {
      {"right", signature, key, true},
      {"upper-case key", signature, [&] {
         std::string k = key;
         for (char& c : k) c = static_cast<char>(toupper(c));
         return k;
       }(), true},
      {"signature of other bytes", server_.SignUpdateBytes(package_.substr(1)), key, false},
      {"one bit changed", flipped, key, false},
      {"truncated", signature.substr(0, 63), key, false},
      {"too long", signature + "x", key, false},
      {"empty", "", key, false},
      {"wrong key", signature, other_key, false},
      {"short key", signature, key.substr(2), false},
      {"key not hex", signature, key.substr(1) + "z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(jrn::updater::VerifySignature(Dest(), c.signature, c.key, &error), c.ok) << error;
    EXPECT_EQ(error.empty(), c.ok);
  }
}

// With a key in the deployment, the signature is fetched once and checked. Then a signature over
// other bytes, and a 2000-byte .sig file, must both fail. Without a key, only the MD5 decides and
// no .sig request is made.
TEST_F(VerifyTest, WholeCheckFollowsTheDeployment) {
  const std::string md5 = standins::PlatformServer::Md5HexOf(package_);
  std::string error;
  // The stand-in's deployment names its key: the signature is fetched.
  EXPECT_TRUE(jrn::updater::VerifyDownloadedPackage(Dest(), Url(), md5, no_cancel_, &error)) << error;
  EXPECT_EQ(SignatureRequests(), 1u);

  // A signature that is not the file's.
  temp_.Write("served/" + std::string(kName) + ".sig", server_.SignUpdateBytes("other bytes"));
  EXPECT_FALSE(jrn::updater::VerifyDownloadedPackage(Dest(), Url(), md5, no_cancel_, &error));
  EXPECT_EQ(error, "the download's signature does not match; refused");

  // No signature served at all.
  temp_.Write("served/" + std::string(kName) + ".sig", std::string(2000, 's'));
  EXPECT_FALSE(jrn::updater::VerifyDownloadedPackage(Dest(), Url(), md5, no_cancel_, &error));
  EXPECT_NE(error.find("cannot be fetched"), std::string::npos) << error;

  // Without a key only the MD5 counts, and no signature is asked for.
  Deployment deployment = GetDeployment();
  deployment.update_signing_key = "";
  SetDeployment(deployment);
  server_.ClearRequests();
  error.clear();
  EXPECT_TRUE(jrn::updater::VerifyDownloadedPackage(Dest(), Url(), md5, no_cancel_, &error)) << error;
  EXPECT_EQ(SignatureRequests(), 0u);
  // An all-'0' hash of the right length differs from the file's MD5, so the MD5-only check fails.
  EXPECT_FALSE(jrn::updater::VerifyDownloadedPackage(Dest(), Url(), std::string(32, '0'), no_cancel_,
                                                &error));
}

// The link points at the real, correct download, so these refusals can only come from the path
// being a link.
TEST_F(VerifyTest, ChecksNeverFollowALink) {
  const std::string link = temp_.File("state/download/link.deb");
  ASSERT_EQ(symlink(Dest().c_str(), link.c_str()), 0);
  std::string error;
  EXPECT_FALSE(jrn::updater::VerifyMd5(link, standins::PlatformServer::Md5HexOf(package_), &error));
  EXPECT_FALSE(jrn::updater::VerifySignature(link, Signature(), server_.UpdateSigningPublicKeyHex(),
                                        &error));
}

}  // namespace
}  // namespace jrn::test
