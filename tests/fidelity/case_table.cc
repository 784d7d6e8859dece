#include "tests/fidelity/case_table.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace jrn::fidelity {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of |count| hex digits at |s|[|at|]; -1 when they are not there.
long HexAt(const std::string& s, size_t at, size_t count) {
  if (at + count > s.size()) return -1;
  long v = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = HexDigit(s[at + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The tables are our own UTF-8 files; a bad byte is a broken table, shown
// as U+FFFD rather than guessed at.
void AppendUtf16(const std::string& utf8, std::u16string* out) {
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 9;
    if (extra == 9 || i + extra >= utf8.size() + (extra == 0 ? 1 : 0)) {
      out->push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k)
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 | cp >> 10));
      out->push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
  }
}

// Walks |raw|, handing literal runs and escaped units to the callbacks.
template <typename Literal, typename Unit, typename Byte>
void Unescape(const std::string& raw, Literal literal, Unit unit, Byte byte) {
  std::string run;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      run.push_back(raw[i]);
      continue;
    }
    const char e = raw[++i];
    long v = -1;
    if (e == 'x' && (v = HexAt(raw, i + 1, 2)) >= 0) {
      literal(run), run.clear(), byte(static_cast<uint8_t>(v));
      i += 2;
    } else if (e == 'u' && (v = HexAt(raw, i + 1, 4)) >= 0) {
      literal(run), run.clear(), unit(static_cast<char16_t>(v));
      i += 4;
    } else {
      run.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == '0' ? '\0' : e);
    }
  }
  literal(run);
}

const std::string* Arg(const Step& step, size_t i) {
  if (i >= step.args.size() || step.args[i] == "\\N") return nullptr;
  return &step.args[i];
}

}  // namespace

bool ReadCaseTable(const std::string& path, std::vector<Step>* steps, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 2 || fields[0].empty()) {
      *error = path + ": a step needs a case id and an operation: " + line;
      return false;
    }
    Step step;
    step.case_id = fields[0];
    step.op = fields[1];
    step.args.assign(fields.begin() + 2, fields.end());
    step.index =
        !steps->empty() && steps->back().case_id == step.case_id ? steps->back().index + 1 : 1;
    steps->push_back(std::move(step));
  }
  return true;
}

std::optional<std::u16string> TextArg(const Step& step, size_t i) {
  const std::string* raw = Arg(step, i);
  if (raw == nullptr) return std::nullopt;
  std::u16string out;
  Unescape(
      *raw, [&](const std::string& run) { AppendUtf16(run, &out); },
      [&](char16_t u) { out.push_back(u); }, [&](uint8_t b) { out.push_back(b); });
  return out;
}

std::optional<std::string> BytesArg(const Step& step, size_t i) {
  const std::string* raw = Arg(step, i);
  if (raw == nullptr) return std::nullopt;
  std::string out;
  Unescape(
      *raw, [&](const std::string& run) { out += run; }, [&](char16_t u) { AppendUtf8(u, &out); },
      [&](uint8_t b) { out.push_back(static_cast<char>(b)); });
  return out;
}

int64_t NumberArg(const Step& step, size_t i, int64_t fallback) {
  const std::string* raw = Arg(step, i);
  if (raw == nullptr || raw->empty()) return fallback;
  return std::stoll(*raw, nullptr, raw->rfind("0x", 0) == 0 ? 16 : 10);
}

std::string EscapeText(const std::u16string& text) {
  std::string out;
  char buf[8];
  for (const char16_t u : text) {
    if (u == u'\\') {
      out += "\\\\";
    } else if (u >= 0x20 && u < 0x7F) {
      out.push_back(static_cast<char>(u));
    } else {
      std::snprintf(buf, sizeof(buf), "\\u%04X", static_cast<unsigned>(u));
      out += buf;
    }
  }
  return out;
}

std::string EscapeBytes(const std::string& bytes) {
  std::string out;
  char buf[8];
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      std::snprintf(buf, sizeof(buf), "\\x%02X", b);
      out += buf;
    }
  }
  return out;
}

std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

std::string Digest(const void* data, size_t size) {
  uint32_t hash = 2166136261u;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 16777619u;
  char buf[48];
  std::snprintf(buf, sizeof(buf), "%zu fnv1a=%08x", size, static_cast<unsigned>(hash));
  return buf;
}

std::string AllDoubleBytePairs() {
  std::string bytes;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x01; trail <= 0xFF; ++trail) {
      bytes.push_back(static_cast<char>(lead));
      bytes.push_back(static_cast<char>(trail));
    }
  }
  return bytes +
         "\x80"
         "a"
         "\xFF";
}

std::u16string AllBmpUnits() {
  std::u16string units;
  for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
    if (u < 0xD800 || u > 0xDFFF) units.push_back(static_cast<char16_t>(u));
  }
  return units;
}

std::string AnswerLine(const Step& step, const std::string& answer) {
  std::ostringstream line;
  line << step.case_id << '#' << step.index << '\t' << answer << '\n';
  return line.str();
}

}  // namespace jrn::fidelity
