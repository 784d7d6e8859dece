/*
 * Decodes an animated image from the skin archive with gdk-pixbuf and plays it by re-arming a
 * one-shot GLib timeout for each frame. Init must run after the attributes are set: it reads the
 * "bkimage" bytes, builds the animation and its iterator in the Player, and starts playback when
 * autoplay is on and the control is visible. The Player holds the animation, the iterator and the
 * pending timer id, and a nonzero timer is what IsPlaying reports. Paint draws the iterator's
 * current frame centred in the control.
 */
#include "platform/kit/gif_anim.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include "platform/kit/paint_context_gtk.h"
#include "platform/kit/skin_archive.h"
#include "platform/kit/skin_values.h"

namespace jrn::kit {

struct GifAnim::Player {
  GdkPixbufAnimation* animation = nullptr;
  GdkPixbufAnimationIter* iter = nullptr;
  guint timer = 0;
  ~Player() {
    // The timer is removed first so that no tick, which holds a raw pointer to the control, fires
    // after the Player is gone.
    if (timer) g_source_remove(timer);
    if (iter) g_object_unref(iter);
    if (animation) g_object_unref(animation);
  }
};

GifAnim::GifAnim() : player_(new Player) {}
GifAnim::~GifAnim() = default;

bool GifAnim::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "bkimage") { image_ = value; return true; }
  if (name == "autoplay") return ParseBool(value, &autoplay_);
  return Control::SetAttribute(name, value);
}

void GifAnim::Init(ControlHost* host) {
  Control::Init(host);
  auto archive = CurrentSkinArchive();
  std::vector<uint8_t> bytes;
  // A missing image name or archive, a failed read or an empty file leaves the Player empty, so
  // Paint draws only background and border, and PlayGif does nothing.
  if (image_.empty() || !archive || !archive->Read(image_, &bytes) || bytes.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  // Close runs even after a failed write so that the loader finishes; either failure drops the
  // animation.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  if (animation) {
    // The animation belongs to the loader, which is released below, so the Player takes its own
    // reference.
    player_->animation = GDK_PIXBUF_ANIMATION(g_object_ref(animation));
    player_->iter = gdk_pixbuf_animation_get_iter(animation, nullptr);
  }
  g_object_unref(loader);
  if (autoplay_ && visible_) PlayGif();
}

SIZE GifAnim::GetImageSize() const {
  if (!player_->animation) return SIZE{};
  return SIZE{gdk_pixbuf_animation_get_width(player_->animation),
              gdk_pixbuf_animation_get_height(player_->animation)};
}

bool GifAnim::IsPlaying() const { return player_->timer != 0; }

void GifAnim::PlayGif() {
  // Returns early with no iterator, with a tick already pending (so a second call cannot add a
  // second timer), or for a single-frame image.
  if (!player_->iter || player_->timer || gdk_pixbuf_animation_is_static_image(player_->animation))
    return;
  // One tick per frame, at the delay the frame asks for.
  struct Tick {
    static gboolean Run(gpointer data) {
      auto* self = static_cast<GifAnim*>(data);
      Player* p = self->player_.get();
      // The source ends by returning G_SOURCE_REMOVE, so its id is cleared before a new one may be
      // stored.
      p->timer = 0;
      gdk_pixbuf_animation_iter_advance(p->iter, nullptr);
      ++self->frame_index_;
      self->Invalidate();
      int delay = gdk_pixbuf_animation_iter_get_delay_time(p->iter);
      // A negative delay means the frame is shown for ever, so playback stops there; delays of 10
      // ms or less become 100 ms (a frame asking 0 ms waits 100 ms).
      if (delay >= 0) p->timer = g_timeout_add(delay > 10 ? delay : 100, &Tick::Run, self);
      return G_SOURCE_REMOVE;
    }
  };
  int delay = gdk_pixbuf_animation_iter_get_delay_time(player_->iter);
  if (delay >= 0) player_->timer = g_timeout_add(delay > 10 ? delay : 100, &Tick::Run, this);
}

void GifAnim::PauseGif() {
  if (player_->timer) g_source_remove(player_->timer);
  player_->timer = 0;
}

void GifAnim::StopGif() {
  PauseGif();
  if (player_->animation) {
    if (player_->iter) g_object_unref(player_->iter);
    // Rewinding takes a fresh iterator, started at the current time.
    player_->iter = gdk_pixbuf_animation_get_iter(player_->animation, nullptr);
  }
  frame_index_ = 0;
  Invalidate();
}

void GifAnim::SetVisible(bool visible) {
  Control::SetVisible(visible);
  // Hiding pauses playback; showing again does not resume it.
  if (!visible) PauseGif();
}

void GifAnim::Paint(PaintContext& pc) {
  PaintBackground(pc);
  if (player_->iter) {
    GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(player_->iter);
    SIZE s = GetImageSize();
    cairo_save(pc.cr);
    cairo_rectangle(pc.cr, pos_.left, pos_.top, pos_.width(), pos_.height());
    cairo_clip(pc.cr);
    // Centred: a 60-pixel-wide frame in a 100-pixel-wide control starts 20 pixels in; a larger
    // frame gets a negative offset and is cut by the clip.
    gdk_cairo_set_source_pixbuf(pc.cr, frame, pos_.left + (pos_.width() - s.cx) / 2,
                                pos_.top + (pos_.height() - s.cy) / 2);
    cairo_paint(pc.cr);
    cairo_restore(pc.cr);
  }
  PaintBorder(pc);
}

}  // namespace jrn::kit
