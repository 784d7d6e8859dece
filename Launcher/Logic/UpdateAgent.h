// The update check: asks the platform's update service whether a newer
// build exists for the channel and product. Its inputs come as an argument
// text in the updater's switch form ("-channel:... -ver:..."). The fields
// are process-wide, set once per start. Window thread, before any window.
#ifndef LAUNCHER_LOGIC_UPDATE_AGENT_H_
#define LAUNCHER_LOGIC_UPDATE_AGENT_H_

#include <array>

#include "base/string_a.h"
#include "base/string_w.h"

using jrn::base::StringA;
using jrn::base::StringW;

class CUpdateAgent {
 public:
  // In this order; every one must occur in the text for any to be read.
  static constexpr std::array<const char16_t*, 6> kArgumentKeys = {
      u"channel", u"exename", u"url", u"prod", u"ver", u"quitmsgid"};
  static constexpr char kRequestPath[] = "/kemo-common-cloud/anon/autoBuild/get?";
  static constexpr char kDefaultChannel[] = "nbtest";

  // False when the product is empty afterwards.
  static bool ParseArgs(const StringW& args);
  // True when a download address and its MD5 were found for a newer build.
  static bool CheckIDCUpdate();

  // Update.ini [Update] "test" beside the executable; 2 when missing.
  static int ReadUpdateType();
  static StringA BuildRequestUrl(int type);

  static StringA UpdateChannel;
  static StringA UpdateExeName;
  static StringA UpdateUrl;
  static StringA UpdateProduct;
  static StringA UpdateVersion;
  static int UpdateQuitMessage;
  static StringA NewestVersion;
  static StringA DownloadUrl;
  static StringA DownloadMd5;

  static void ResetForTesting();
};

#endif  // LAUNCHER_LOGIC_UPDATE_AGENT_H_
