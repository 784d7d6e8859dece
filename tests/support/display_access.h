// The test's X display as its child programs need it: DISPLAY and the file
// of the server's access cookie, for environments built from scratch (a
// server with access control refuses a client without the cookie).
#ifndef JRN_TESTS_SUPPORT_DISPLAY_ACCESS_H_
#define JRN_TESTS_SUPPORT_DISPLAY_ACCESS_H_

#include <string>
#include <vector>

namespace jrn::test {

// $XAUTHORITY as an absolute path, else the user's own ~/.Xauthority when
// it exists; "" when there is none.
std::string DisplayAuthorityFile();

// "DISPLAY=..." and "XAUTHORITY=..." of the test's display (each only when
// there is one).
std::vector<std::string> DisplayEnvironment();

}  // namespace jrn::test

#endif  // JRN_TESTS_SUPPORT_DISPLAY_ACCESS_H_
