/*
 * Turns the launcher's argument vector into UpdateArgs. Each "-name:value" or "/name:value"
 * argument goes into a map under its lower-cased name, then the fields are taken by name. The
 * switches the update needs are then checked in a fixed order, and the first one that fails gives
 * the reason. |out| is written only when every check passes.
 */
#include "Updater/update_args.h"

#include <cctype>
#include <map>

namespace jrn::updater {
namespace {

// Upper bound on the length of every switch value seen, unknown switches included.
constexpr size_t kMaxValue = 4096;

bool IsMd5(const std::string& text) {
  if (text.size() != 32) return false;
  for (unsigned char c : text)
    if (!std::isxdigit(c)) return false;
  return true;
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

bool IsDottedVersion(const std::string& text) {
  // Accepts digits separated by single dots, at most 64 characters in all: "3.10.2" passes, while
  // "3..1", ".3" and "3." fail.
  if (text.empty() || text.size() > 64 || text.front() == '.' || text.back() == '.') return false;
  char last = 0;
  for (char c : text) {
    if (c == '.' && last == '.') return false;
    if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;
    last = c;
  }
  return true;
}

bool ParseUpdateArgs(const std::vector<std::string>& argv, UpdateArgs* out, std::string* error) {
  std::map<std::string, std::string> values;
  // argv[0] is the program path, so parsing starts at 1. Arguments that do not begin with '-' or
  // '/' are skipped.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    const size_t colon = arg.find(':');
    // With no colon the whole rest of the argument is the name and the value is empty: "-Silent"
    // gives "silent" with "".
    std::string name = arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = colon == std::string::npos ? std::string() : arg.substr(colon + 1);
    // One pair of enclosing quotes is stripped: -prod:"A B" gives A B.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    values.emplace(name, value);  // the first one stays
  }
  auto get = [&](const char* name) {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
  UpdateArgs args;
  args.channel = get("channel");
  args.current_version = get("ver");
  args.exe_name = get("exename");
  args.platform_url = get("url");
  args.product = get("prod");
  args.new_version = get("newver");
  args.download_url = get("downloadurl");
  args.md5 = get("md5");
  const std::string quit = get("quitmsgid");
  for (char c : quit) {
    // Parsing stops at the first non-digit. Once the value passes 100000 further digits are
    // dropped, so "123456789" gives 123456. A missing switch leaves 0.
    if (!std::isdigit(static_cast<unsigned char>(c)) || args.quit_message > 100000) break;
    args.quit_message = args.quit_message * 10 + static_cast<unsigned>(c - '0');
  }
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  for (const auto& [name, value] : values)
    if (value.size() > kMaxValue) return fail("the switch -" + name + " is too long");
  if (!IsDottedVersion(args.current_version))
    return fail("the current version (-ver:) is missing or not a dotted version");
  if (!IsDottedVersion(args.new_version))
    return fail("the new version (-newver:) is missing or not a dotted version");
  // rfind at position 0 tests the prefix only, and the test is case-sensitive.
  if (args.download_url.rfind("https://", 0) != 0)
    return fail("the download address (-downloadurl:) is missing or not an https address");
  if (!IsMd5(args.md5)) return fail("the package digest (-md5:) is not 32 hexadecimal digits");
  if (!IsPlainFileName(args.exe_name))
    return fail("the launcher's name (-exename:) is missing or not a plain file name");
  *out = std::move(args);
  return true;
}

}  // namespace jrn::updater
