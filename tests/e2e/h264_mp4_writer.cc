/*
 * Builds a playable MP4 holding a Baseline H.264 stream without an encoder. BitWriter packs bits
 * into bytes, most significant first, with Exp-Golomb codes. Sps, Pps and IdrSlice write the
 * parameter sets and one IDR slice per frame, every macroblock I_PCM in one flat colour, and Nal
 * frames each of them. MakeH264Mp4 length-prefixes each slice as a sample, then joins ftyp, moov
 * and mdat. It builds moov twice: once to learn its size, then with the real chunk offset.
 */
#include "tests/e2e/h264_mp4_writer.h"

#include <cstdint>
#include <vector>

namespace e2e {
namespace {

// Bits collect in current_ and each eighth bit flushes a byte, so a partial byte reaches bytes()
// only after AlignZero or Trailing.
class BitWriter {
 public:
  void Bit(int bit) {
    current_ = static_cast<uint8_t>((current_ << 1) | (bit & 1));
    if (++count_ == 8) Flush();
  }
  void Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
  }
  // Writes floor(log2(value+1)) zeros, then value+1 in one more bit than that; e.g. 3 becomes
  // 00100 and 25 becomes 000011010.
  void Ue(uint32_t value) {  // Exp-Golomb
    const uint32_t coded = value + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    Bits(0, length);
    Bits(coded, length + 1);
  }
  // Maps signed to unsigned as 0→0, 1→1, -1→2, 2→3 before the unsigned code.
  void Se(int32_t value) { Ue(value <= 0 ? static_cast<uint32_t>(-2 * value) : 2 * value - 1); }
  void AlignZero() {
    while (count_ != 0) Bit(0);
  }
  void Byte(uint8_t byte) { Bits(byte, 8); }
  // The RBSP stop bit, then zero padding to the byte boundary.
  void Trailing() {
    Bit(1);
    AlignZero();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void Flush() {
    bytes_ += static_cast<char>(current_);
    current_ = 0;
    count_ = 0;
  }
  std::string bytes_;
  uint8_t current_ = 0;
  int count_ = 0;
};

// A NAL unit: header byte, payload with emulation prevention.
std::string Nal(int ref_idc, int type, const std::string& rbsp) {
  // The forbidden bit stays 0, ref_idc goes in bits 6–5 and the type in the low five bits; ref_idc
  // 3 with type 7 gives 0x67.
  std::string out(1, static_cast<char>((ref_idc << 5) | type));
  int zeros = 0;
  for (char c : rbsp) {
    const auto byte = static_cast<uint8_t>(c);
    // After two zero bytes, a byte of 0 to 3 gets a 0x03 in front, so 00 00 01 becomes 00 00 03 01
    // and no start code appears. The inserted byte ends the zero run.
    if (zeros == 2 && byte <= 3) {
      out += '\x03';
      zeros = 0;
    }
    out += c;
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

constexpr int kProfile = 66;     // Baseline
// Sets constraint_set0 and constraint_set1; avcC repeats these three values.
constexpr int kConstraints = 0xC0;
constexpr int kLevel = 30;

std::string Sps(int width, int height) {
  BitWriter w;
  w.Bits(kProfile, 8);
  w.Bits(kConstraints, 8);
  w.Bits(kLevel, 8);
  w.Ue(0);  // seq_parameter_set_id
  w.Ue(0);  // log2_max_frame_num_minus4
  w.Ue(2);  // pic_order_cnt_type: output order is decoding order
  w.Ue(1);  // max_num_ref_frames
  w.Bit(0);  // gaps_in_frame_num_value_allowed_flag
  // Sizes are in macroblocks minus one, so 320 is written as 19; integer division drops any
  // remainder of a width not a multiple of 16.
  w.Ue(width / 16 - 1);
  w.Ue(height / 16 - 1);
  w.Bit(1);  // frame_mbs_only_flag
  w.Bit(1);  // direct_8x8_inference_flag
  w.Bit(0);  // frame_cropping_flag
  w.Bit(0);  // vui_parameters_present_flag
  w.Trailing();
  return Nal(3, 7, w.bytes());
}

std::string Pps() {
  BitWriter w;
  w.Ue(0);  // pic_parameter_set_id
  w.Ue(0);  // seq_parameter_set_id
  w.Bit(0);  // entropy_coding_mode_flag: CAVLC
  w.Bit(0);  // bottom_field_pic_order_in_frame_present_flag
  w.Ue(0);  // num_slice_groups_minus1
  w.Ue(0);  // num_ref_idx_l0_default_active_minus1
  w.Ue(0);  // num_ref_idx_l1_default_active_minus1
  w.Bit(0);  // weighted_pred_flag
  w.Bits(0, 2);  // weighted_bipred_idc
  w.Se(0);  // pic_init_qp_minus26
  w.Se(0);  // pic_init_qs_minus26
  w.Se(0);  // chroma_qp_index_offset
  w.Bit(0);  // deblocking_filter_control_present_flag
  w.Bit(0);  // constrained_intra_pred_flag
  w.Bit(0);  // redundant_pic_cnt_present_flag
  w.Trailing();
  return Nal(3, 8, w.bytes());
}

std::string IdrSlice(int width, int height, int index) {
  BitWriter w;
  w.Ue(0);  // first_mb_in_slice
  w.Ue(7);  // slice_type: I, all slices
  w.Ue(0);  // pic_parameter_set_id
  // Four bits because log2_max_frame_num_minus4 is 0; pic_order_cnt_type 2 leaves no order-count
  // field in this header.
  w.Bits(0, 4);  // frame_num
  w.Ue(index % 2);  // idr_pic_id: neighbours differ
  w.Bit(0);  // no_output_of_prior_pics_flag
  w.Bit(0);  // long_term_reference_flag
  w.Se(0);  // slice_qp_delta
  // Sample values stay clear of 0, which early decoders refuse in PCM.
  const uint8_t luma = static_cast<uint8_t>(40 + (index * 37) % 170);
  // Frame 0 is luma 40, cb 60, cr 200; frame 1 is 77, 113, 171.
  const uint8_t cb = static_cast<uint8_t>(60 + (index * 53) % 130);
  const uint8_t cr = static_cast<uint8_t>(200 - (index * 29) % 130);
  const int macroblocks = (width / 16) * (height / 16);
  for (int mb = 0; mb < macroblocks; ++mb) {
    w.Ue(25);  // mb_type: I_PCM
    w.AlignZero();
    for (int i = 0; i < 256; ++i) w.Byte(luma);
    for (int i = 0; i < 64; ++i) w.Byte(cb);
    for (int i = 0; i < 64; ++i) w.Byte(cr);
  }
  w.Trailing();
  return Nal(3, 5, w.bytes());
}

// Big-endian, as every MP4 field is.
std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string U16(uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }
// The size counts the 8-byte header too.
std::string Box(const char* type, const std::string& body) {
  return U32(static_cast<uint32_t>(8 + body.size())) + type + body;
}
// One byte of version and 24 bits of flags, in a single U32.
std::string FullBox(const char* type, uint32_t version_flags, const std::string& body) {
  return Box(type, U32(version_flags) + body);
}
std::string Matrix() {
  return U32(0x00010000) + U32(0) + U32(0) + U32(0) + U32(0x00010000) + U32(0) + U32(0) +
         U32(0) + U32(0x40000000);
}

std::string Moov(int width, int height, int frames, int fps, const std::string& sps,
                 const std::string& pps, const std::vector<uint32_t>& sizes, uint32_t offset) {
  // Timescale 1000, so 10 frames at 30 fps last 333 ms after integer division.
  const uint32_t movie_ms = static_cast<uint32_t>(frames * 1000 / fps);
  const std::string mvhd = FullBox(
      "mvhd", 0,
      U32(0) + U32(0) + U32(1000) + U32(movie_ms) + U32(0x00010000) + U16(0x0100) + U16(0) +
          U32(0) + U32(0) + Matrix() + std::string(24, '\0') + U32(2));
  // Flags 3 mark the track enabled and in the movie; width and height are 16.16 fixed point.
  const std::string tkhd = FullBox(
      "tkhd", 3,
      U32(0) + U32(0) + U32(1) + U32(0) + U32(movie_ms) + U32(0) + U32(0) + U16(0) + U16(0) +
          U16(0) + U16(0) + Matrix() + U32(static_cast<uint32_t>(width) << 16) +
          U32(static_cast<uint32_t>(height) << 16));
  // Timescale is fps, so each frame lasts one tick and the duration equals frames.
  const std::string mdhd = FullBox("mdhd", 0,
                                   U32(0) + U32(0) + U32(static_cast<uint32_t>(fps)) +
                                       U32(static_cast<uint32_t>(frames)) + U16(0x55C4) + U16(0));
  const std::string hdlr =
      FullBox("hdlr", 0, U32(0) + "vide" + U32(0) + U32(0) + U32(0) + std::string("clip\0", 5));
  const std::string vmhd = FullBox("vmhd", 1, U16(0) + U16(0) + U16(0) + U16(0));
  const std::string dinf = Box("dinf", FullBox("dref", 0, U32(1) + FullBox("url ", 1, "")));
  // 0xFF declares 4-byte NAL lengths, matching the prefix in MakeH264Mp4; 0xE1 declares one SPS,
  // and the 1 before the PPS declares one PPS.
  const std::string avcc = Box(
      "avcC", std::string{1, static_cast<char>(kProfile), static_cast<char>(kConstraints),
                          static_cast<char>(kLevel), static_cast<char>(0xFF),
                          static_cast<char>(0xE1)} +
                  U16(static_cast<uint32_t>(sps.size())) + sps + std::string(1, '\1') +
                  U16(static_cast<uint32_t>(pps.size())) + pps);
  std::string compressor(32, '\0');
  // Data reference 1, 72 dpi in 16.16, one frame per sample, depth 24.
  const std::string avc1 = Box(
      "avc1", std::string(6, '\0') + U16(1) + U16(0) + U16(0) + U32(0) + U32(0) + U32(0) +
                  U16(static_cast<uint32_t>(width)) + U16(static_cast<uint32_t>(height)) +
                  U32(0x00480000) + U32(0x00480000) + U32(0) + U16(1) + compressor + U16(0x18) +
                  U16(0xFFFF) + avcc);
  const std::string stsd = FullBox("stsd", 0, U32(1) + avc1);
  // One entry: every frame lasts a single tick.
  const std::string stts = FullBox("stts", 0, U32(1) + U32(static_cast<uint32_t>(frames)) + U32(1));
  // All frames sit in one chunk, which stco places at offset.
  const std::string stsc =
      FullBox("stsc", 0, U32(1) + U32(1) + U32(static_cast<uint32_t>(frames)) + U32(1));
  std::string size_list;
  for (uint32_t size : sizes) size_list += U32(size);
  // A default size of 0 means the per-sample sizes follow.
  const std::string stsz =
      FullBox("stsz", 0, U32(0) + U32(static_cast<uint32_t>(sizes.size())) + size_list);
  const std::string stco = FullBox("stco", 0, U32(1) + U32(offset));
  const std::string stbl = Box("stbl", stsd + stts + stsc + stsz + stco);
  const std::string minf = Box("minf", vmhd + dinf + stbl);
  const std::string mdia = Box("mdia", mdhd + hdlr + minf);
  return Box("moov", mvhd + Box("trak", tkhd + mdia));
}

}  // namespace

std::string MakeH264Mp4(int width, int height, int frames, int fps) {
  const std::string sps = Sps(width, height);
  const std::string pps = Pps();
  std::string samples;
  std::vector<uint32_t> sizes;
  for (int i = 0; i < frames; ++i) {
    const std::string nal = IdrSlice(width, height, i);
    // A 4-byte length prefix instead of a start code, as avcC declares.
    const std::string sample = U32(static_cast<uint32_t>(nal.size())) + nal;
    sizes.push_back(static_cast<uint32_t>(sample.size()));
    samples += sample;
  }
  const std::string ftyp =
      Box("ftyp", std::string("isom") + U32(0x200) + "isom" + "iso2" + "avc1" + "mp41");
  // The index first, so a player can start before the whole file is in.
  const size_t moov_size = Moov(width, height, frames, fps, sps, pps, sizes, 0).size();
  // The samples begin after ftyp, moov and mdat's own 8-byte header. moov's size does not depend
  // on the offset value, which always takes four bytes.
  const uint32_t offset = static_cast<uint32_t>(ftyp.size() + moov_size + 8);
  return ftyp + Moov(width, height, frames, fps, sps, pps, sizes, offset) + Box("mdat", samples);
}

}  // namespace e2e
