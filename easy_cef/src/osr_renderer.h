// Keeps an off-screen browser's page as one OpenGL texture and draws it
// over a red-to-blue gradient (and the background image, when one is set),
// optionally rotated. Window thread, with the owner's context current in
// every call that touches OpenGL (Initialize, OnPaint, Render, Cleanup).
#ifndef JRN_EASY_CEF_SRC_OSR_RENDERER_H_
#define JRN_EASY_CEF_SRC_OSR_RENDERER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/offscreen.h"

namespace jrn::easy_cef {

struct OsrRendererSettings {
  bool show_update_rect = false;  // always false in this program
  uint32_t background_color = 0;  // ARGB; alpha 0 makes the renderer transparent
  std::string background_image;   // path of an image drawn behind the page; "" none
};

class OsrRenderer {
 public:
  // What reached OpenGL, for tests and the bench.
  struct Counters {
    int full_uploads = 0;   // whole-view texture images
    int sub_uploads = 0;    // dirty-rectangle sub-images
    int popup_uploads = 0;  // popup sub-images
    int renders = 0;        // frames drawn
    int64_t uploaded_bytes = 0;
    int64_t upload_us = 0;  // time spent in the uploads
  };

  explicit OsrRenderer(const OsrRendererSettings& settings);
  // The texture must have been freed by Cleanup (with the context current)
  // before; without a context it cannot be.
  ~OsrRenderer();

  void Initialize();
  // Frees the OpenGL objects; Initialize may follow (a new context).
  void Cleanup();
  void Render();
  void OnPopupShow(bool show);
  void OnPopupSize(const engine::Rect& rect);
  void OnPaint(engine::PaintElementType type, const std::vector<engine::Rect>& dirty,
               const void* buffer, int width, int height);
  // Premultiplied BGRA; an empty image removes it. Uploaded at the next
  // render.
  void SetBackgroundImage(std::vector<uint8_t> pixels, int width, int height);

  void SetSpin(float spin_x, float spin_y);
  void IncrementSpin(float spin_dx, float spin_dy);

  bool IsTransparent() const { return (settings_.background_color >> 24) == 0; }
  // Red, green, blue, alpha in 0..1.
  std::array<float, 4> ClearColor() const;
  bool initialized() const { return initialized_; }
  int view_width() const { return view_width_; }
  int view_height() const { return view_height_; }
  const engine::Rect& popup_rect() const { return popup_rect_; }
  const engine::Rect& original_popup_rect() const { return original_popup_rect_; }
  float spin_x() const { return spin_x_; }
  float spin_y() const { return spin_y_; }
  const Counters& counters() const { return counters_; }
  const OsrRendererSettings& settings() const { return settings_; }

  // |rect| moved inside a view of |view_width| x |view_height|.
  static engine::Rect GetPopupRectInView(const engine::Rect& rect, int view_width,
                                         int view_height);

 private:
  void UploadBackgroundImage();

  const OsrRendererSettings settings_;
  bool initialized_ = false;
  unsigned texture_ = 0;
  unsigned background_texture_ = 0;
  unsigned gradient_program_ = 0;
  unsigned texture_program_ = 0;
  unsigned vertex_array_ = 0;
  unsigned gradient_buffer_ = 0;
  unsigned quad_buffer_ = 0;
  int max_texture_size_ = 0;
  int view_width_ = 0;
  int view_height_ = 0;
  engine::Rect popup_rect_;
  engine::Rect original_popup_rect_;
  float spin_x_ = 0;
  float spin_y_ = 0;
  std::vector<uint8_t> background_pixels_;
  int background_width_ = 0;
  int background_height_ = 0;
  bool background_dirty_ = false;
  Counters counters_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_OSR_RENDERER_H_
