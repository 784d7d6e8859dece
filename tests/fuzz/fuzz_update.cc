// Update-service answers: an update is taken only from a success answer
// naming a newer version with a download address and checksum.
#include <string>

#include "Launcher/Logic/AppSettings.h"
#include "Launcher/Logic/UpdateAgent.h"
#include "tests/fuzz/service_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::AnswerEveryRequest(std::string(reinterpret_cast<const char*>(data), size), "");
  CUpdateAgent::ResetForTesting();
  CUpdateAgent::UpdateVersion = StringA("1.0.0.1");
  CUpdateAgent::UpdateChannel = StringA("ch\"&x=1");
  const bool update = CUpdateAgent::CheckIDCUpdate();
  if (update) {
    FUZZ_CHECK(!CUpdateAgent::DownloadUrl.IsEmpty());
    FUZZ_CHECK(!CUpdateAgent::DownloadMd5.IsEmpty());
    FUZZ_CHECK(CompareVersion(CUpdateAgent::NewestVersion, StringA("1.0.0.1")) > 0);
  }
  return 0;
}
