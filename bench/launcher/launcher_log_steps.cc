#include "bench/launcher/launcher_log_steps.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace jrn::bench {

namespace {

// Milliseconds since local midnight of a log line's stamp.
std::optional<double> LineMsOfDay(const std::string& line) {
  int year, month, day, hour, minute, second, ms;
  if (std::sscanf(line.c_str(), "[%d/%d/%d %d:%d:%d:%d]", &year, &month, &day, &hour, &minute,
                  &second, &ms) != 7)
    return std::nullopt;
  return ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms;
}

double MsOfDay(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto since_second =
      when - std::chrono::system_clock::from_time_t(seconds);
  return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
         std::chrono::duration<double, std::milli>(since_second).count();
}

}  // namespace

const std::vector<LogStep>& StartUpSteps() {
  static const std::vector<LogStep> steps = {
      {"\"Start\" logged", " Start."},
      {"engine started ahead", "Engine started ahead of the checks"},
      {"update answered", "CUpdateAgent::CheckIDCUpdate "},
      {"channel answered", "Channel Config: "},
      {"checks decided (review mode)", "Review mode "},
      {"main window shown", "main window shown"},
      {"browser created", "OnBrowserCreated"},
      {"first load end", "OnLoadEnd:"},
  };
  return steps;
}

std::optional<double> StepAfterSpawn(const std::string& log, const std::string& marker,
                                     std::chrono::system_clock::time_point spawn) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(marker) == std::string::npos) continue;
    const std::optional<double> at = LineMsOfDay(line);
    if (at) return *at - MsOfDay(spawn);
  }
  return std::nullopt;
}

}  // namespace jrn::bench
