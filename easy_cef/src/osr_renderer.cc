/*
 * Turns an off-screen browser's paints into OpenGL drawing. OnPaint uploads each pixel buffer into
 * one texture, either whole or one dirty rectangle at a time. Render later draws a gradient, the
 * optional background image and that texture as a quad rotated by the spin angles. Initialize
 * creates the texture, two shader programs, a vertex array and two vertex buffers, and Cleanup
 * deletes them, so the pair can run again for each new context. Popup paints land inside the same
 * texture at popup_rect_, which OnPopupSize keeps inside the view, and the counters record each
 * upload and frame.
 */
#include "easy_cef/src/osr_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

namespace {

// The contexts here are core profiles: the old fixed pipeline's gradient
// quad and modulated texture quad as two small programs.
constexpr char kGradientVertex[] = R"(#version 150
in vec2 position;
in vec4 colour;
out vec4 v_colour;
void main() { gl_Position = vec4(position, 0.0, 1.0); v_colour = colour; })";
// Passes the interpolated vertex colour through, which gives the red-to-blue blend across the
// full-view quad.
constexpr char kGradientFragment[] = R"(#version 150
in vec4 v_colour;
out vec4 fragment;
void main() { fragment = v_colour; })";
// transform is the 4x4 matrix from Rotation, uploaded before each textured draw.
constexpr char kTextureVertex[] = R"(#version 150
in vec3 position;
in vec2 coord;
uniform mat4 transform;
out vec2 v_coord;
void main() { gl_Position = transform * vec4(position, 1.0); v_coord = coord; })";
// Samples whatever texture is bound to unit 0, so this one program draws both the background image
// and the page.
constexpr char kTextureFragment[] = R"(#version 150
in vec2 v_coord;
uniform sampler2D page;
out vec4 fragment;
void main() { fragment = texture(page, v_coord); })";

// Red at the two lower corners, blue at the two upper ones.
constexpr float kGradient[] = {
    -1, -1, 1, 0, 0, 1,  //
    1,  -1, 1, 0, 0, 1,  //
    1,  1,  0, 0, 1, 1,  //
    -1, 1,  0, 0, 1, 1,
};
// Texture coordinate, then vertex.
constexpr float kQuad[] = {
    0, 1, -1, -1, 0,  //
    1, 1, 1,  -1, 0,  //
    1, 0, 1,  1,  0,  //
    0, 0, -1, 1,  0,
};

// On a failed compile, up to 511 characters of the info log go to the ERROR log; the zeroed last
// byte keeps the text terminated, and the handle is returned either way.
GLuint Compile(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {0};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    ENGINE_LOG(ERROR) << "jrn::easy_cef::OsrRenderer shader: " << log;
  }
  return shader;
}

// Binds the two named attributes to locations 0 and 1 before linking, because Render points its
// vertex data at those fixed indices for both programs. The shaders are deleted after linking; the
// program keeps them until it is deleted itself.
GLuint Link(const char* vertex, const char* fragment, const char* attribute0,
            const char* attribute1) {
  GLuint program = glCreateProgram();
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, attribute0);
  glBindAttribLocation(program, 1, attribute1);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  return program;
}

// Column-major rotation by -spin_x about x, then -spin_y about y.
std::array<float, 16> Rotation(float spin_x, float spin_y) {
  // Degrees become radians, negated: spin_x 90 gives ax = -pi/2, so cx = 0 and sx = -1.
  const float ax = -spin_x * static_cast<float>(M_PI) / 180.0f;
  const float ay = -spin_y * static_cast<float>(M_PI) / 180.0f;
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  // Rx * Ry
  return {cy,      0,  -sy,     0,  //
          sx * sy, cx, sx * cy, 0,  //
          cx * sy, -sx, cx * cy, 0,  //
          0,       0,  0,       1};
}

}  // namespace

// settings_ is const, so the background colour, and with it transparency, is fixed for the
// renderer's life.
OsrRenderer::OsrRenderer(const OsrRendererSettings& settings) : settings_(settings) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::OsrRenderer::OsrRenderer";
}

OsrRenderer::~OsrRenderer() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::OsrRenderer::~OsrRenderer";
}

// Spreads the RGB bytes over 0..1: 0xFF336699 gives 0.2, 0.4, 0.6, 1. An alpha byte of 0 yields
// all zeros so the surface clears transparent; any other alpha is drawn as 1.0.
std::array<float, 4> OsrRenderer::ClearColor() const {
  const uint32_t c = settings_.background_color;
  if (IsTransparent()) return {0, 0, 0, 0};
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f};
}

void OsrRenderer::Initialize() {
  // Returns early when already set up, so OnPaint can call it whenever a paint comes first.
  if (initialized_) return;
  const auto clear = ClearColor();
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Kept to reject paints and background images larger than this limit before any upload.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Nearest filtering: the page texture is as large as the view it fills, so unrotated pixels map
  // one to one.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gradient_program_ = Link(kGradientVertex, kGradientFragment, "position", "colour");
  texture_program_ = Link(kTextureVertex, kTextureFragment, "position", "coord");
  // One vertex array serves both programs; Render re-points attributes 0 and 1 at the right buffer
  // before each draw.
  glGenVertexArrays(1, &vertex_array_);
  glGenBuffers(1, &gradient_buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, gradient_buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kGradient), kGradient, GL_STATIC_DRAW);
  glGenBuffers(1, &quad_buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // A new context has an empty texture: the next view paint uploads whole.
  view_width_ = view_height_ = 0;
  // background_texture_ was deleted with the old context, so an image still held in
  // background_pixels_ must be uploaded again.
  background_dirty_ = !background_pixels_.empty();
  initialized_ = true;
}

// Needs the context of Initialize current. Every handle ends as 0, so Initialize can start over on
// a new context.
void OsrRenderer::Cleanup() {
  if (!initialized_) return;
  if (texture_) glDeleteTextures(1, &texture_);
  if (background_texture_) glDeleteTextures(1, &background_texture_);
  glDeleteBuffers(1, &gradient_buffer_);
  glDeleteBuffers(1, &quad_buffer_);
  glDeleteVertexArrays(1, &vertex_array_);
  glDeleteProgram(gradient_program_);
  glDeleteProgram(texture_program_);
  texture_ = background_texture_ = gradient_buffer_ = quad_buffer_ = vertex_array_ = 0;
  gradient_program_ = texture_program_ = 0;
  initialized_ = false;
}

void OsrRenderer::SetBackgroundImage(std::vector<uint8_t> pixels, int width, int height) {
  // A buffer that is not exactly width * height * 4 bytes removes the image: 2 x 3 needs 24 bytes,
  // so 23 or 25 empties it and both sizes become 0. No OpenGL call is made here; background_dirty_
  // defers the upload to Render, when a context is current.
  if (pixels.size() != static_cast<size_t>(width) * height * 4) pixels.clear();
  background_pixels_ = std::move(pixels);
  background_width_ = background_pixels_.empty() ? 0 : width;
  background_height_ = background_pixels_.empty() ? 0 : height;
  background_dirty_ = true;
}

void OsrRenderer::UploadBackgroundImage() {
  // Cleared first, so an image that cannot be uploaded (empty, or over max_texture_size_) is not
  // tried again each frame; its old texture is deleted and nothing is drawn behind the page.
  background_dirty_ = false;
  if (background_pixels_.empty() || background_width_ > max_texture_size_ ||
      background_height_ > max_texture_size_) {
    if (background_texture_) glDeleteTextures(1, &background_texture_);
    background_texture_ = 0;
    return;
  }
  if (!background_texture_) glGenTextures(1, &background_texture_);
  glBindTexture(GL_TEXTURE_2D, background_texture_);
  // Linear filtering, unlike the page texture, because the image is stretched over the whole view
  // whatever its own size.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Row length is the image width and the skips are zeroed, so no leftover unpack state offsets
  // the read.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, background_width_);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, background_width_, background_height_, 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, background_pixels_.data());
}

void OsrRenderer::Render() {
  // Nothing is drawn until a view paint sets the view size, which Initialize resets to 0.
  if (!initialized_ || view_width_ == 0 || view_height_ == 0) return;
  ++counters_.renders;
  const auto clear = ClearColor();
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, view_width_, view_height_);
  glDisable(GL_DEPTH_TEST);
  glBindVertexArray(vertex_array_);

  // The gradient, full view.
  glDisable(GL_BLEND);
  glUseProgram(gradient_program_);
  glBindBuffer(GL_ARRAY_BUFFER, gradient_buffer_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // Gradient vertices are 6 floats: position x, y at offset 0, then the RGBA colour at 2 floats.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

  glUseProgram(texture_program_);
  // Both textured draws bind their texture to unit 0, which is what the page sampler reads.
  glUniform1i(glGetUniformLocation(texture_program_, "page"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_);
  // Quad vertices are 5 floats: the texture coordinate at offset 0 and position x, y, z at offset
  // 2, as laid out in kQuad.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  const GLint transform = glGetUniformLocation(texture_program_, "transform");

  // The background image behind the page, unrotated.
  if (background_dirty_) UploadBackgroundImage();
  if (background_texture_) {
    // Rotation(0, 0) is the identity matrix, since cos 0 = 1 and sin 0 = 0.
    const auto identity = Rotation(0, 0);
    glUniformMatrix4fv(transform, 1, GL_FALSE, identity.data());
    glEnable(GL_BLEND);
    // ONE with ONE_MINUS_SRC_ALPHA composites premultiplied colour, the form SetBackgroundImage
    // expects.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, background_texture_);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisable(GL_BLEND);
  }

  const auto rotation = Rotation(spin_x_, spin_y_);
  glUniformMatrix4fv(transform, 1, GL_FALSE, rotation.data());
  // Page pixels are premultiplied.
  if (IsTransparent()) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisable(GL_BLEND);

  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  glUseProgram(0);
}

// Only hiding acts: both rects become empty, which stops popup uploads in OnPaint; a shown popup
// waits for OnPopupSize.
void OsrRenderer::OnPopupShow(bool show) {
  if (!show) {
    popup_rect_ = engine::Rect{};
    original_popup_rect_ = engine::Rect{};
  }
}

// Moves the rect inside the view and keeps its size: first off the top-left edges, then back from
// the right and bottom, then top-left again when it is larger than the view. In 800x600, {750,
// -20, 100, 50} becomes {700, 0, 100, 50}; a 900-wide popup ends at x 0 and still overflows on the
// right.
engine::Rect OsrRenderer::GetPopupRectInView(const engine::Rect& original, int view_width,
                                             int view_height) {
  engine::Rect rc = original;
  if (rc.x < 0) rc.x = 0;
  if (rc.y < 0) rc.y = 0;
  if (rc.x + rc.width > view_width) rc.x = view_width - rc.width;
  if (rc.y + rc.height > view_height) rc.y = view_height - rc.height;
  if (rc.x < 0) rc.x = 0;
  if (rc.y < 0) rc.y = 0;
  return rc;
}

void OsrRenderer::OnPopupSize(const engine::Rect& rect) {
  // Empty or negative sizes are ignored and any earlier rect stays. The original is kept so input
  // can be mapped back from the moved place to where the engine put the popup; the view size is
  // that of the last view paint.
  if (rect.width <= 0 || rect.height <= 0) return;
  original_popup_rect_ = rect;
  popup_rect_ = GetPopupRectInView(rect, view_width_, view_height_);
}

void OsrRenderer::OnPaint(engine::PaintElementType type, const std::vector<engine::Rect>& dirty,
                          const void* buffer, int width, int height) {
  if (!initialized_) Initialize();
  // Nothing OpenGL could take, or a buffer that does not hold its size.
  if (!buffer || width <= 0 || height <= 0 || width > max_texture_size_ ||
      height > max_texture_size_) {
    return;
  }
  if (IsTransparent()) glEnable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, texture_);
  const auto started = std::chrono::steady_clock::now();

  if (type == engine::PET_VIEW) {
    const int old_width = view_width_;
    const int old_height = view_height_;
    view_width_ = width;
    view_height_ = height;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, view_width_);
    // A single dirty rect equal to the whole buffer counts as a full repaint.
    const bool whole = dirty.size() == 1 && dirty[0] == engine::Rect{0, 0, width, height};
    // A size change needs glTexImage2D to reallocate the texture; the first view paint after
    // Initialize always comes here, since the view size was reset to 0.
    if (old_width != view_width_ || old_height != view_height_ || whole) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, view_width_, view_height_, 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      ++counters_.full_uploads;
      counters_.uploaded_bytes += static_cast<int64_t>(width) * height * 4;
    } else {
      // Row length stays the buffer width and the skips point at each rect's first pixel, so the
      // whole buffer is the source. Width 800 and rect {790, 10, 30, 5} clip to x 790..800, a 10 x
      // 5 block of 200 bytes.
      for (const engine::Rect& r : dirty) {
        // Only what lies inside the buffer is read.
        const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
        const int x1 = std::min(width, r.x + r.width), y1 = std::min(height, r.y + r.height);
        // A rect wholly outside the buffer is skipped.
        if (x1 <= x0 || y1 <= y0) continue;
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, x0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, y0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
        ++counters_.sub_uploads;
        counters_.uploaded_bytes += static_cast<int64_t>(x1 - x0) * (y1 - y0) * 4;
      }
    }
  } else if (type == engine::PET_POPUP && popup_rect_.width > 0 && popup_rect_.height > 0) {
    int skip_pixels = 0, x = popup_rect_.x;
    int skip_rows = 0, y = popup_rect_.y;
    int w = std::min(width, popup_rect_.width);
    int h = std::min(height, popup_rect_.height);
    // Parts left of or above the view are cut by skipping source columns or rows: x -30 starts the
    // read 30 pixels in and writes at 0.
    if (x < 0) {
      skip_pixels = -x;
      x = 0;
    }
    if (y < 0) {
      skip_rows = -y;
      y = 0;
    }
    // Parts past the right or bottom are trimmed: a popup at x 780 and 50 wide in an 800-wide view
    // keeps 20 columns.
    if (x + w > view_width_) w -= x + w - view_width_;
    if (y + h > view_height_) h -= y + h - view_height_;
    // The block must still be non-empty and start inside the buffer; its size is then capped at
    // what the buffer holds after the skips.
    if (w > 0 && h > 0 && skip_pixels < width && skip_rows < height) {
      w = std::min(w, width - skip_pixels);
      h = std::min(h, height - skip_rows);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
      glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      ++counters_.popup_uploads;
      counters_.uploaded_bytes += static_cast<int64_t>(w) * h * 4;
    }
  }
  // Unpack state goes back to its defaults so the next upload, including the background image,
  // starts from known values.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  // Time is added for each paint that passed the checks above, even when no upload happened.
  counters_.upload_us += std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  if (IsTransparent()) glDisable(GL_BLEND);
}

// Absolute angles in degrees; the window uses 0, 0 to reset when a rotation drag ends.
void OsrRenderer::SetSpin(float spin_x, float spin_y) {
  spin_x_ = spin_x;
  spin_y_ = spin_y;
}

// Subtracts the deltas: a drag of +10 pixels lowers spin_x_ by 10, and since Rotation negates it,
// the angle used grows by 10 degrees.
void OsrRenderer::IncrementSpin(float spin_dx, float spin_dy) {
  spin_x_ -= spin_dx;
  spin_y_ -= spin_dy;
}

}  // namespace jrn::easy_cef
