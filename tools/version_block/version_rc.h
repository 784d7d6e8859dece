// The resource-script form of a version block, for windres: the fidelity
// tests' Windows program carries the same version data as the build's
// executables, so both sides answer VerQueryValue over it.
#ifndef JRN_TOOLS_VERSION_BLOCK_VERSION_RC_H_
#define JRN_TOOLS_VERSION_BLOCK_VERSION_RC_H_

#include <string>

#include "platform/os/version_resource.h"

namespace jrn::tools {

// A VERSIONINFO statement (resource 1) of |spec|; ASCII texts only.
std::string VersionRcText(const platform::VersionBlockSpec& spec);

}  // namespace jrn::tools

#endif  // JRN_TOOLS_VERSION_BLOCK_VERSION_RC_H_
