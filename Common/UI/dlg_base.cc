/*
 * Sets the window's two icons: in review mode, or when the logo file is missing or does not load
 * as a small icon, the executable's built-in icon, whose handles are cached per resource id.
 * IconSize rounds the system icon width up to a multiple of 16, and CreateControl builds only the
 * placeholder control.
 */
#include "Common/UI/dlg_base.h"

#include <map>

#include "Common/UI/place_holder.h"
#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/Utils.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/kit/icon.h"
#include "platform/kit/message_loop.h"
#include "platform/kit/window_ops.h"
#include "platform/os/file_system.h"

using jrn::base::StringW;

namespace {

// Built-in icons, loaded once per resource for the life of the process.
jrn::kit::HICON BuiltInIcon(int resource_id) {
  static std::map<int, jrn::kit::HICON> cache;
  auto it = cache.find(resource_id);
  if (it != cache.end()) return it->second;
  jrn::kit::HICON icon =
      jrn::kit::LoadIconResource(resource_id, DlgBase::IconSize(), DlgBase::IconSize());
  // Failed loads are not cached, so a later call tries the resource again.
  if (icon) cache.emplace(resource_id, icon);
  return icon;
}

}  // namespace

int DlgBase::IconSize() {
  int metric = jrn::kit::GetSystemMetrics(jrn::kit::SM_CXICON);
  // Example: a metric of 32 stays 32; 33 becomes 48.
  return (metric + 15) / 16 * 16;
}

void DlgBase::InitWindow() { SetIcon(); }

jrn::kit::Control* DlgBase::CreateControl(const std::string& tag) {
  if (tag == PlaceHolder::kClassName) return new PlaceHolder;
  return nullptr;
}

bool DlgBase::IsReviewMode() const { return ChannelConfig::IsChecking(); }

StringW DlgBase::GetLogoPath() const { return StringW(); }

void DlgBase::SetIcon() {
  if (IsReviewMode()) {
    SetDefaultIcon(kDefaultIconId);
    return;
  }
  // GetLogoPath is empty here, so unless a derived window names a file this ends on the built-in
  // icon.
  if (!SetIconFromFile(GetLogoPath())) SetDefaultIcon(kDefaultIconId);
}

bool DlgBase::SetIconFromFile(const StringW& path) {
  if (path.IsEmpty() || !jrn::platform::PathExists(jrn::base::WideToUtf8(path).str())) {
    LOG(INFO) << "SetIcon:" << jrn::base::WideToMultiByte(path, jrn::base::CP_ACP).str()
              << "Failed";
    return false;
  }
  using namespace jrn::kit;
  // Each icon is loaded from the file separately; only the small one's result decides the return
  // value.
  SendMessage(GetHWND(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIconFile(path)));
  HICON small = LoadIconFile(path);
  SendMessage(GetHWND(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  return small != nullptr;
}

void DlgBase::SetDefaultIcon(int resource_id) {
  using namespace jrn::kit;
  SendMessage(GetHWND(), WM_SETICON, ICON_BIG,
              reinterpret_cast<LPARAM>(BuiltInIcon(resource_id)));
  SendMessage(GetHWND(), WM_SETICON, ICON_SMALL,
              reinterpret_cast<LPARAM>(BuiltInIcon(resource_id)));
}
