// The updater's command line, one switch per argument ("-name:value"), as
// the launcher writes it.
#ifndef UPDATER_UPDATE_ARGS_H_
#define UPDATER_UPDATE_ARGS_H_

#include <string>
#include <vector>

namespace jrn::updater {

struct UpdateArgs {
  std::string channel;
  std::string current_version;  // -ver:
  std::string exe_name;         // -exename: the launcher's file name
  unsigned quit_message = 0;    // -quitmsgid:
  std::string platform_url;     // -url:
  std::string product;          // -prod:
  std::string new_version;      // -newver:
  std::string download_url;     // -downloadurl:
  std::string md5;              // -md5:
};

// False with a plain reason when a switch the update needs is missing or
// malformed (versions dotted decimals, the MD5 32 hex digits, the launcher's
// name a plain file name). Unknown switches are ignored; the first value of
// a repeated one wins, as the launcher's own switch parser does.
bool ParseUpdateArgs(const std::vector<std::string>& argv, UpdateArgs* out, std::string* error);

bool IsDottedVersion(const std::string& text);

}  // namespace jrn::updater

#endif  // UPDATER_UPDATE_ARGS_H_
