/*
 * Checks for a newer release. ParseArgs fills the static request fields from the command line,
 * ReadUpdateType reads the request type from Update.ini beside the module, BuildRequestUrl
 * assembles the GET query, and CheckIDCUpdate sends it and walks the JSON answer. Results stay in
 * static members between calls until ResetForTesting.
 */
#include "Launcher/Logic/UpdateAgent.h"

#include <json/json.h>

#include <climits>
#include <exception>
#include <memory>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/HttpRequestUtils.h"
#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "base/command_line_switches.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "base/url_encode.h"
#include "platform/os/profile_file.h"

StringA CUpdateAgent::UpdateChannel;
StringA CUpdateAgent::UpdateExeName;
StringA CUpdateAgent::UpdateUrl;
StringA CUpdateAgent::UpdateProduct;
StringA CUpdateAgent::UpdateVersion;
int CUpdateAgent::UpdateQuitMessage = 0;
StringA CUpdateAgent::NewestVersion;
StringA CUpdateAgent::DownloadUrl;
StringA CUpdateAgent::DownloadMd5;

namespace {

// Size, in UTF-16 units, of the buffer for Update.ini's "test" value.
constexpr int kUpdateTypeBufferUnits = 16;

// _wtoi: blanks, a sign, then decimal digits; 0 without digits. Values
// beyond the integer range saturate.
int LeadingInteger(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > INT_MAX) {
      // Capping at INT_MAX + 1 lets a negative overflow end at INT_MIN: "99999999999" gives
      // INT_MAX, "-99999999999" gives INT_MIN, and "  -42x" gives -42.
      value = static_cast<long long>(INT_MAX) + 1;
      break;
    }
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Answers may hold line breaks; a logged answer stays one log line.
std::string OneLine(const StringA& text) {
  std::string out;
  for (unsigned char c : text.str()) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20 && c != '\t') out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

// A member read as text; arrays and objects have no text and give "".
std::string TextOf(const Json::Value& value) {
  // Scalars go through asString, so a number gives its digits and null gives "".
  if (value.isArray() || value.isObject()) return std::string();
  return value.asString();
}

bool ParseJson(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (const std::exception&) {
    return false;  // nesting beyond the reader's limit
  }
}

}  // namespace

bool CUpdateAgent::ParseArgs(const StringW& args) {
  bool all_keys = true;
  for (const char16_t* key : kArgumentKeys)
    if (args.Find(StringW(key)) < 0) all_keys = false;
  if (all_keys) {
    jrn::base::CommandLineSwitches switches(args);
    auto ansi = [&](const char16_t* key) {
      return jrn::base::WideToMultiByte(switches.GetValue(key), jrn::base::CP_ACP);
    };
    UpdateChannel = ansi(u"channel");
    UpdateExeName = ansi(u"exename");
    UpdateUrl = ansi(u"url");
    UpdateProduct = ansi(u"prod");
    UpdateVersion = ansi(u"ver");
    UpdateQuitMessage = LeadingInteger(switches.GetValue(u"quitmsgid").str());
  }
  // The product check runs either way, so a product set by an earlier ParseArgs can still make
  // this true.
  if (UpdateProduct.IsEmpty()) {
    LOG(INFO) << "Update: Product Name Empty";
    return false;
  }
  return true;
}

int CUpdateAgent::ReadUpdateType() {
  char16_t buffer[kUpdateTypeBufferUnits] = {};
  const StringW path = GetModuleDirW() + u"Update.ini";
  // "2" is the fallback text, read as type 2 when Update.ini lacks the value.
  jrn::platform::GetPrivateProfileString(u"Update", u"test", u"2", buffer,
                                         kUpdateTypeBufferUnits,
                                         jrn::base::WideToUtf8(path).str());
  return LeadingInteger(buffer);
}

StringA CUpdateAgent::BuildRequestUrl(int type) {
  // An empty channel falls back to kDefaultChannel.
  const std::string channel =
      UpdateChannel.IsEmpty() ? std::string(kDefaultChannel) : UpdateChannel.str();
  // The product is held in the ANSI code page and re-encoded to UTF-8 before URL encoding; the
  // type is an int and needs no encoding.
  const std::string product = jrn::base::AnsiToUtf8(UpdateProduct).str();
  // Channel and version are encoded too: a value from the configuration
  // cannot add or change query parameters (plain values are unchanged).
  std::string url = "https://" + GetDeployment().update_host.str() + kRequestPath;
  url += "channel=" + jrn::base::UrlEncode(channel);
  url += "&product=" + jrn::base::UrlEncode(product);
  url += "&ver=" + jrn::base::UrlEncode(UpdateVersion.str());
  url += "&type=" + std::to_string(type);
  return url;
}

bool CUpdateAgent::CheckIDCUpdate() {
  const StringA url = BuildRequestUrl(ReadUpdateType());
  LOG(ERROR) << "CheckIDCUpdate: " << url.str();
  const StringA response = CHttpRequestUtils::RequestGet(url);
  const std::string logged = OneLine(response);

  Json::Value root;
  // Each failing stage logs the whole answer on one line and sets nothing; only the last branch
  // writes the download fields.
  if (!ParseJson(response.str(), &root)) {
    LOG(INFO) << "CUpdateAgent::CheckIDCUpdate Prase Resp: " << logged;
  } else if (!root.isObject() || !root.isMember("code") || !root["code"].isInt()) {
    LOG(INFO) << "CUpdateAgent::CheckIDCUpdate Lost Code Node: " << logged;
  } else if (root["code"].asInt() != 0) {
    LOG(INFO) << "CUpdateAgent::CheckIDCUpdate Code Status " << logged;
  } else if (const Json::Value& data = root["data"]; data.empty()) {
    // no update, no line
  } else if (!data.isObject() || !data.isMember("version")) {
    LOG(INFO) << "CUpdateAgent::CheckIDCUpdate Lose Version: " << logged;
  } else {
    NewestVersion = TextOf(data["version"]);
    // Only a strictly newer version updates: "1.10" against "1.9" compares 10 with 9 and updates,
    // while equal versions do not.
    if (CompareVersion(NewestVersion, UpdateVersion) <= 0) {
      LOG(INFO) << "CUpdateAgent::CheckIDCUpdate No Need Update, Newest Ver: "
                << NewestVersion.str() << " Current Ver : " << UpdateVersion.str();
    } else {
      LOG(INFO) << "CUpdateAgent::CheckIDCUpdate Need Update, Newest Ver: "
                << NewestVersion.str() << " Current Ver: " << UpdateVersion.str();
      const Json::Value& blocks = data["blockurl"];
      if (blocks.empty() || !blocks.isArray()) {
        LOG(INFO) << "CUpdateAgent::CheckIDCUpdate Block Url Lost: " << logged;
      } else {
        // Only the first block is used.
        const Json::Value& first = blocks[0];
        const bool usable = first.isObject() && !first["url"].empty() &&
                            !first["md5"].empty();
        if (!usable) {
          LOG(INFO) << "CUpdateAgent::CheckIDCUpdate Block Url Lost Url Or Md5: "
                    << logged;
        } else {
          // The URL goes from the answer's UTF-8 to the ANSI code page, like the other request
          // fields; the MD5 is kept as given.
          DownloadUrl = jrn::base::Utf8ToAnsi(TextOf(first["url"]));
          DownloadMd5 = TextOf(first["md5"]);
        }
      }
    }
  }
  // True when both fields are non-empty, including a pair left by an earlier call, since nothing
  // here clears them.
  return !DownloadUrl.IsEmpty() && !DownloadMd5.IsEmpty();
}

void CUpdateAgent::ResetForTesting() {
  UpdateChannel = UpdateExeName = UpdateUrl = UpdateProduct = UpdateVersion = StringA();
  UpdateQuitMessage = 0;
  NewestVersion = DownloadUrl = DownloadMd5 = StringA();
}
