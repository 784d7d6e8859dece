// A small H.264 video in an MP4 file, made without an encoder: Baseline
// profile, every frame an IDR picture of I_PCM macroblocks (raw samples),
// so the bytes are a real stream any H.264 decoder must play. For the
// media tests (the site fixture's clip).
#ifndef TESTS_E2E_H264_MP4_WRITER_H_
#define TESTS_E2E_H264_MP4_WRITER_H_

#include <string>

namespace e2e {

// |width| and |height| multiples of 16; |frames| at |fps|. Each frame is
// a flat colour that changes from frame to frame.
std::string MakeH264Mp4(int width, int height, int frames, int fps);

}  // namespace e2e

#endif  // TESTS_E2E_H264_MP4_WRITER_H_
