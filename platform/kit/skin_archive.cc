/*
 * Parses a zip held in memory through minizip callbacks that read from a MemoryStream, inflating
 * and checking every entry up front into a map keyed by normalised name, with limits on entry
 * count, entry size, total size and shared data. Lookups normalise the requested name the same
 * way, so backslash and leading-slash variants hit the same entry. A process-wide shared pointer
 * holds the current archive.
 */
#include "platform/kit/skin_archive.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/kit/resources.h"

namespace jrn::kit {
namespace {

// minizip reads through these callbacks from a byte buffer.
struct MemoryStream {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) {
  auto* s = static_cast<MemoryStream*>(opaque);
  // Opening always rewinds and ignores the path argument, so the name given to unzOpen2_64 is only
  // a label.
  s->pos = 0;
  return s;
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  uint64_t left = s->size - s->pos;
  // Clamps to what is left, so a read at the end returns 0; with 10 bytes left and 64 asked, 10
  // are copied.
  uLong n = static_cast<uLong>(std::min<uint64_t>(left, size));
  if (n) std::memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  return n;
}
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) {
  return static_cast<MemoryStream*>(stream)->pos;
}
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemoryStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s->size; break;
    default: return -1;
  }
  // Ordered so neither comparison can overflow: with size 100, base 60 and offset 50 the seek
  // fails because 60 > 100 - 50.
  if (offset > s->size || base > s->size - offset) return -1;
  s->pos = base + offset;
  return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

struct Globals {
  std::shared_ptr<const SkinArchive> current;
};
Globals& G() {
  static Globals g;
  return g;
}

}  // namespace

std::string SkinArchive::NormalizeName(const std::string& name) {
  std::string out = name;
  std::replace(out.begin(), out.end(), '\\', '/');
  while (!out.empty() && out.front() == '/') out.erase(out.begin());
  return out;
}

std::unique_ptr<SkinArchive> SkinArchive::Open(const void* data, size_t size,
                                               std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<SkinArchive>();
  };
  if (!data || size == 0) return fail("skin archive is empty");
  MemoryStream stream{static_cast<const uint8_t*>(data), size, 0};
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = MemOpen;
  funcs.zread_file = MemRead;
  funcs.zwrite_file = MemWrite;
  funcs.ztell64_file = MemTell;
  funcs.zseek64_file = MemSeek;
  funcs.zclose_file = MemClose;
  funcs.zerror_file = MemError;
  funcs.opaque = &stream;
  unzFile zip = unzOpen2_64("memory", &funcs);
  if (!zip) return fail("skin archive is not a zip file");

  auto archive = std::unique_ptr<SkinArchive>(new SkinArchive);
  std::string why;
  uint64_t total = 0;
  std::set<ZPOS64_T> data_offsets;
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    if (archive->entries_.size() >= kMaxEntries) {
      why = "skin archive has too many entries";
      break;
    }
    // minizip leaves a name that fills the buffer unterminated, so the
    // buffer is sized from the entry's own name length (at most 64 KiB).
    unz_file_info64 info{};
    std::string name;
    bool readable =
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
    if (readable) {
      name.assign(static_cast<size_t>(info.size_filename) + 1, '\0');
      readable = unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0,
                                         nullptr, 0) == UNZ_OK;
      name.resize(static_cast<size_t>(info.size_filename));
    }
    if (!readable) {
      why = "skin archive has an unreadable entry";
      break;
    }
    // c_str() stops at the first NUL, so a name with an embedded NUL is cut there.
    std::string key = NormalizeName(name.c_str());
    if (key.empty() || key.back() == '/') {  // a folder entry
      rc = unzGoToNextFile(zip);
      continue;
    }
    if (info.uncompressed_size > kMaxEntrySize) {
      why = "skin archive entry too large: " + key;
      break;
    }
    // Declared sizes are summed before any inflation, so the limits apply to the header's claim;
    // the read checks below reject an entry whose data disagrees with it.
    total += info.uncompressed_size;
    if (total > kMaxTotalSize) {
      why = "skin archive too large in total";
      break;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      why = "skin archive entry cannot be opened: " + key;
      break;
    }
    // Directory entries that share one local entry would inflate the same
    // data again and again.
    if (!data_offsets.insert(unzGetCurrentFileZStreamPos64(zip)).second) {
      unzCloseCurrentFile(zip);
      why = "skin archive entries share their data: " + key;
      break;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.uncompressed_size));
    int got = bytes.empty() ? 0
                            : unzReadCurrentFile(zip, bytes.data(),
                                                 static_cast<unsigned>(bytes.size()));
    // One more read must find the end: an entry longer than it claims is
    // as broken as a shorter one.
    char extra;
    int more = unzReadCurrentFile(zip, &extra, 1);
    int closed = unzCloseCurrentFile(zip);  // checks the CRC
    // |more| is 1 for surplus data and negative for a read error; either fails the entry just as a
    // short read or a bad CRC does.
    if (got != static_cast<int>(bytes.size()) || more != 0 || closed != UNZ_OK) {
      why = "skin archive entry is corrupt: " + key;
      break;
    }
    // A later entry whose name normalises to the same key replaces the earlier bytes.
    archive->entries_[key] = std::move(bytes);
    rc = unzGoToNextFile(zip);
  }
  // A directory walk that stops on anything other than the end-of-list code is an error, even when
  // every entry read so far was good.
  if (why.empty() && rc != UNZ_END_OF_LIST_OF_FILE)
    why = "skin archive directory is corrupt";
  unzClose(zip);
  if (!why.empty()) return fail(why);
  return archive;
}

bool SkinArchive::Read(const std::string& name,
                       std::vector<uint8_t>* bytes) const {
  auto it = entries_.find(NormalizeName(name));
  if (it == entries_.end()) return false;
  // Copies the bytes; a null |bytes| makes Read a plain existence check.
  if (bytes) *bytes = it->second;
  return true;
}

bool SkinArchive::Contains(const std::string& name) const {
  return entries_.count(NormalizeName(name)) != 0;
}

std::vector<std::string> SkinArchive::Names() const {
  std::vector<std::string> names;
  for (const auto& e : entries_) names.push_back(e.first);
  return names;
}

void SetCurrentSkinArchive(std::shared_ptr<const SkinArchive> archive) {
  // Readers holding an earlier shared_ptr keep that archive alive after it is replaced.
  G().current = std::move(archive);
}

std::shared_ptr<const SkinArchive> CurrentSkinArchive() { return G().current; }

bool LoadSkinArchiveFromResource(std::string* error) {
  ResourceData res = FindResource(kSkinResourceType, IDR_SKIN_ZIP);
  if (res.empty()) {
    if (error) *error = "skin resource 201 \"ZIPRES\" is not in the executable";
    return false;
  }
  auto archive = SkinArchive::Open(res.data, res.size, error);
  // Open has already set |error|; the current archive stays as it was.
  if (!archive) return false;
  SetCurrentSkinArchive(std::move(archive));
  return true;
}

}  // namespace jrn::kit
