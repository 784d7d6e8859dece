// Compares the Windows and the Linux answers to one case table, against the
// list of differences whose reasons are written down.
#ifndef JRN_TESTS_FIDELITY_ANSWER_COMPARE_H_
#define JRN_TESTS_FIDELITY_ANSWER_COMPARE_H_

#include <map>
#include <string>
#include <vector>

namespace jrn::fidelity {

// "<case>#<step>" -> answer, in the answerer's order.
using Answers = std::vector<std::pair<std::string, std::string>>;
Answers ParseAnswers(const std::string& output);

// explained_differences.txt: "<table>/<case> <TAB> reason" lines; a case
// listed there may differ in any of its steps.
std::map<std::string, std::string> ReadExplained(const std::string& path);

struct Comparison {
  std::vector<std::string> unexplained;  // one printable block each
  std::vector<std::string> explained;
  std::vector<std::string> stale;  // listed cases that no longer differ
};

// |table| names the cases in |explained| ("profile", "registry", ...).
Comparison Compare(const std::string& table,
                   const Answers& windows,
                   const Answers& linux,
                   const std::map<std::string, std::string>& explained);

}  // namespace jrn::fidelity

#endif  // JRN_TESTS_FIDELITY_ANSWER_COMPARE_H_
