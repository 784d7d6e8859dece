#include "tests/fidelity/answer_compare.h"

#include <fstream>
#include <set>
#include <sstream>

namespace jrn::fidelity {
namespace {

std::string CaseOf(const std::string& step_id) { return step_id.substr(0, step_id.rfind('#')); }

const std::string* Find(const Answers& answers, const std::string& id) {
  for (const auto& [step, answer] : answers) {
    if (step == id) return &answer;
  }
  return nullptr;
}

}  // namespace

Answers ParseAnswers(const std::string& output) {
  Answers answers;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    answers.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return answers;
}

std::map<std::string, std::string> ReadExplained(const std::string& path) {
  std::map<std::string, std::string> explained;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) explained[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return explained;
}

Comparison Compare(const std::string& table,
                   const Answers& windows,
                   const Answers& linux,
                   const std::map<std::string, std::string>& explained) {
  Comparison result;
  std::set<std::string> steps, differing_cases;
  for (const auto& [id, answer] : windows) steps.insert(id);
  for (const auto& [id, answer] : linux) steps.insert(id);
  for (const std::string& id : steps) {
    const std::string* win = Find(windows, id);
    const std::string* lin = Find(linux, id);
    if (win && lin && *win == *lin) continue;
    const std::string name = table + "/" + CaseOf(id);
    differing_cases.insert(name);
    std::string block = id + "\n  win32: " + (win ? *win : "(no answer)") +
                        "\n  ours:  " + (lin ? *lin : "(no answer)");
    const auto reason = explained.find(name);
    if (reason == explained.end()) {
      result.unexplained.push_back(block);
    } else {
      result.explained.push_back(block + "\n  why:   " + reason->second);
    }
  }
  const std::string prefix = table + "/";
  for (const auto& [name, reason] : explained) {
    if (name.compare(0, prefix.size(), prefix) == 0 && !differing_cases.count(name)) {
      result.stale.push_back(name);
    }
  }
  return result;
}

}  // namespace jrn::fidelity
