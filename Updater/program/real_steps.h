// The updater's real steps for this installation: the download from the
// update service, its checks, the install the installation calls for, and
// the first start of the new version.
#ifndef UPDATER_PROGRAM_REAL_STEPS_H_
#define UPDATER_PROGRAM_REAL_STEPS_H_

#include <memory>
#include <string>

#include "Updater/update_args.h"
#include "Updater/update_flow.h"

namespace jrn::updater {

// What the steps share across runs of the flow (a retry reuses a checked
// download) and with the program (the instance claim).
struct StepsState;

struct RealSteps {
  UpdateSteps steps;
  std::shared_ptr<StepsState> state;
};

// False with a plain reason when this installation cannot be updated here.
bool MakeRealSteps(const UpdateArgs& args, const std::string& program_dir, RealSteps* out,
                   std::string* error);

// Lets the launcher's single instance go (before any launcher is started).
void ReleaseLauncherClaim(const RealSteps& steps);

}  // namespace jrn::updater

#endif  // UPDATER_PROGRAM_REAL_STEPS_H_
