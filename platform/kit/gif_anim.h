// The animated-GIF control ("GifAnim"): plays an image of the skin archive
// ("bkimage"), centred in its rectangle. Window thread only.
#ifndef JRN_PLATFORM_KIT_GIF_ANIM_H_
#define JRN_PLATFORM_KIT_GIF_ANIM_H_

#include <memory>
#include <string>

#include "platform/kit/control.h"

namespace jrn::kit {

class GifAnim : public Control {
 public:
  GifAnim();
  ~GifAnim() override;
  std::string GetClass() const override { return "GifAnim"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Init(ControlHost* host) override;
  void Paint(PaintContext& pc) override;
  void SetVisible(bool visible) override;

  void SetAutoPlay(bool autoplay) { autoplay_ = autoplay; }
  bool IsAutoPlay() const { return autoplay_; }
  void PlayGif();
  void PauseGif();
  void StopGif();  // back to the first frame
  bool IsPlaying() const;
  // Image size; 0 x 0 when the image is missing or not decodable.
  SIZE GetImageSize() const;
  int GetFrameIndex() const { return frame_index_; }

 private:
  struct Player;
  std::string image_;
  bool autoplay_ = true;
  int frame_index_ = 0;
  std::unique_ptr<Player> player_;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_GIF_ANIM_H_
