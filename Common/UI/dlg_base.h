// The common base of the launcher's skin-drawn windows: skins at the root
// of the skin archive, the placeholder control, and the window icons.
// Window thread only. No toolkit types: derived windows see the kit's
// message model and controls only.
#ifndef COMMON_UI_DLG_BASE_H_
#define COMMON_UI_DLG_BASE_H_

#include <string>

#include "base/string_w.h"
#include "platform/kit/window.h"

class DlgBase : public jrn::kit::WindowImplBase {
 public:
  static constexpr int kDefaultIconId = 202;

  // The review mode uses the built-in icon; otherwise the "Logo" file,
  // falling back to the built-in icon.
  void SetIcon();
  // False (and an INFO line "SetIcon:<path>Failed") when the file does not
  // exist; otherwise sets it as both icons and says whether that worked.
  bool SetIconFromFile(const jrn::base::StringW& path);
  // Icon resource |resource_id| of the executable as both icons.
  void SetDefaultIcon(int resource_id);
  // SM_CXICON rounded up to a multiple of 16.
  static int IconSize();

  // Kit overrides.
  void InitWindow() override;
  std::u16string GetSkinFolder() const override { return u""; }
  jrn::kit::Control* CreateControl(const std::string& tag) override;

 protected:
  // Where the icon choice comes from (the channel's review flag, and the
  // logo file the window's owner names: none here, the built-in icon).
  virtual bool IsReviewMode() const;
  virtual jrn::base::StringW GetLogoPath() const;
};

#endif  // COMMON_UI_DLG_BASE_H_
