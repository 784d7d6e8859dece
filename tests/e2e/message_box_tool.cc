// Shows the window kit's error box with a given text and caption, the way
// the launcher's start-up refusals show theirs, and ends once it is
// closed: how that text looks in that box, for the e2e tests to compare.
//   message_box_tool <text> <caption>
#include <string>

#include "base/string_conversions.h"
#include "platform/kit/message_box.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int answer = jrn::kit::MessageBox(nullptr, jrn::base::Utf8ToWide(argv[1]).str(),
                                          jrn::base::Utf8ToWide(argv[2]).str(),
                                          jrn::kit::MB_OK | jrn::kit::MB_ICONERROR);
  return answer == jrn::kit::IDOK ? 0 : 1;
}
