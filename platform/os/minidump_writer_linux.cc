/*
 * Builds an AMD64 minidump of the crashing thread from static storage only. ReadMaps copies
 * /proc/self/maps into g_maps, ParseMaps splits it into g_mappings, and CollectModules groups ELF
 * files mapped from offset 0 into g_modules and reads their build ids; these globals are refreshed
 * in that order for each dump. WriteMinidump then computes every stream's RVA and size before
 * writing anything, writes the header and directory, and emits each stream through FileWriter,
 * which pads with zeros up to each planned offset. A final position check confirms that the
 * written size matches the plan.
 */
#include "platform/os/minidump_writer.h"

#include <cpuid.h>
#include <elf.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/minidump_format.h"
#include "platform/os/signal_safe.h"

#if !defined(__x86_64__)
#error "The minidump writer records AMD64 contexts only."
#endif

namespace jrn::platform {
namespace {

namespace md = minidump;

// Maps text beyond 1 MiB is not read, so later mappings are missing from the module list and from
// the maps stream.
constexpr size_t kMapsCapacity = 1 << 20;
// Limits on the fixed tables: mappings and modules past them are left out, and a build id longer
// than 32 bytes is not recorded.
constexpr size_t kMaxMappings = 8192;
constexpr size_t kMaxModules = 1024;
constexpr size_t kMaxBuildId = 32;
// Bytes below the stack pointer that the x86-64 ABI lets code use without moving it; they are
// dumped too.
constexpr uint64_t kRedZone = 128;
// The dumped stack is capped at 256 KiB from its start. A stack pointer up to 64 KiB below a
// readable mapping still finds that mapping as its stack.
constexpr uint64_t kMaxStackBytes = 256 * 1024;
constexpr uint64_t kStackSearchGap = 64 * 1024;
// Must equal the number of dir() calls in WriteMinidump, because the header announces this many
// directory entries.
constexpr uint32_t kStreamCount = 7;

// One parsed maps line; path_length is 0 when the line names no file.
struct Mapping {
  uint64_t start, end, offset;
  bool readable;
  const char* path;  // into g_maps, not terminated
  size_t path_length;
};

// One mapped ELF file, from its offset-0 mapping to the end of the last following mapping of the
// same path; WriteMinidump's layout pass fills name_rva and cv_rva.
struct ModuleEntry {
  uint64_t start, end;
  const char* path;
  size_t path_length;
  uint8_t build_id[kMaxBuildId];
  size_t build_id_length;
  uint32_t name_rva, cv_rva;
};

// Static storage: the writer runs in signal context under the caller's
// lock, so nothing here is allocated or shared with another dump.
char g_maps[kMapsCapacity];
size_t g_maps_length;
Mapping g_mappings[kMaxMappings];
size_t g_mapping_count;
ModuleEntry g_modules[kMaxModules];
size_t g_module_count;
// Stays 1 until PrepareMinidumpWriter has run.
int g_processor_count = 1;

// Sequential writer with a small buffer; counts the file position.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  bool ok() const { return ok_; }
  int error() const { return error_; }  // errno of the first failed write
  uint64_t position() const { return position_; }

  // position_ counts every byte accepted, whether flushed or still buffered, so it equals the file
  // offset the next byte will land at. The buffer is sent each time it fills.
  void Bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size) {
      size_t room = sizeof(buffer_) - used_;
      size_t n = size < room ? size : room;
      memcpy(buffer_ + used_, p, n);
      used_ += n;
      p += n;
      size -= n;
      position_ += n;
      if (used_ == sizeof(buffer_)) Flush();
    }
  }
  void Zeros(uint64_t count) {
    static const uint8_t zeros[256] = {};
    while (count) {
      size_t n = count < sizeof(zeros) ? count : sizeof(zeros);
      Bytes(zeros, n);
      count -= n;
    }
  }
  // Pads with zeros up to a planned RVA; nothing is written when the writer is already at or past
  // it.
  void PadTo(uint64_t rva) {
    if (rva > position_) Zeros(rva - position_);
  }
  template <typename T>
  void Value(const T& value) {
    Bytes(&value, sizeof(value));
  }
  // Copies process memory straight into the file; an unreadable part
  // (unmapped meanwhile) becomes zeros.
  void Memory(uint64_t address, uint64_t size) {
    // Buffered bytes must reach the file first, because the system call below writes at the
    // descriptor's current offset.
    Flush();
    uint64_t done = 0;
    while (done < size && ok_) {
      // The raw system call: the kernel reads the memory (EFAULT where it
      // is gone), and no checking write() wrapper of a sanitizer objects
      // to a stack's poisoned red zones.
      ssize_t n = syscall(SYS_write, fd_, reinterpret_cast<const void*>(address + done),
                          size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EFAULT) Fail(errno);  // the file, not the memory
      // On EFAULT or a zero-byte write the copy stops. done counts only bytes that reached the
      // file, and the rest is padded with zeros below so that later streams keep their RVAs.
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
    position_ += done;
    if (done < size) Zeros(size - done);
  }
  // After a failed write nothing more is written: later parts would land
  // at the wrong offsets.
  void Flush() {
    size_t sent = 0;
    while (ok_ && sent < used_) {
      ssize_t n = write(fd_, buffer_ + sent, used_ - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns zero bytes is reported as EIO.
        Fail(n < 0 ? errno : EIO);
        break;
      }
      sent += static_cast<size_t>(n);
    }
    // Buffered bytes are dropped even after a failure; once ok_ is false the dump can no longer
    // report success.
    used_ = 0;
  }

 private:
  // Keeps only the first error, because later failures follow from it and would hide the cause.
  void Fail(int error) {
    if (ok_) error_ = error;
    ok_ = false;
  }

  int fd_;
  uint8_t buffer_[8192];
  size_t used_ = 0;
  uint64_t position_ = 0;
  bool ok_ = true;
  int error_ = 0;
};

// A write past the file-size limit raises SIGXFSZ, whose default ends the
// process before the crash path could start the reporter. Held off while
// the dump is written, so the write fails with EFBIG instead; one raised
// meanwhile is taken off again before the thread's mask is restored.
class FileSizeSignalHeld {
 public:
  // Blocks SIGXFSZ on this thread only and keeps the previous mask in saved_.
  FileSizeSignalHeld() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signal_, &saved_);
  }
  ~FileSizeSignalHeld() {
    // errno is saved because WriteMinidump sets it before this destructor runs, and sigtimedwait
    // fails with EAGAIN when nothing is pending.
    const int saved_errno = errno;
    static const timespec kNoWait = {0, 0};
    // A zero timeout makes sigtimedwait take a pending SIGXFSZ without waiting. The loop drains
    // every pending one, so restoring the mask cannot deliver it.
    while (sigtimedwait(&signal_, nullptr, &kNoWait) == SIGXFSZ) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = saved_errno;
  }

 private:
  sigset_t signal_, saved_;
};

// to must be a power of two: Align(13, 8) = (13 + 7) & ~7 = 16, while Align(16, 8) stays 16.
uint64_t Align(uint64_t value, uint64_t to) { return (value + to - 1) & ~(to - 1); }

// Reads hex digits up to the first other character and leaves p there; no digits at all gives 0.
uint64_t ParseHex(const char*& p, const char* end) {
  uint64_t value = 0;
  for (; p < end; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

// Moves past one space-separated field and the spaces that follow it.
void SkipField(const char*& p, const char* end) {
  while (p < end && *p != ' ') ++p;
  while (p < end && *p == ' ') ++p;
}

// A read error or end of file ends the loop, and whatever was read stays in g_maps. If open fails,
// g_maps stays empty, which yields no mappings and no modules.
void ReadMaps() {
  g_maps_length = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (g_maps_length < kMapsCapacity) {
    ssize_t n = read(fd, g_maps + g_maps_length, kMapsCapacity - g_maps_length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_maps_length += static_cast<size_t>(n);
  }
  close(fd);
}

// "start-end perms offset dev inode   path"
void ParseMaps() {
  // For "7f00-7f10 r-xp 00001000 08:01 1234   /lib/x.so" this gives start 0x7f00, end 0x7f10,
  // readable, offset 0x1000 and path "/lib/x.so"; a line with no path leaves path_length 0.
  g_mapping_count = 0;
  const char* p = g_maps;
  const char* end = g_maps + g_maps_length;
  while (p < end && g_mapping_count < kMaxMappings) {
    const char* line_end = static_cast<const char*>(memchr(p, '\n', end - p));
    if (!line_end) line_end = end;
    Mapping m = {};
    const char* q = p;
    m.start = ParseHex(q, line_end);
    if (q < line_end && *q == '-') ++q;
    m.end = ParseHex(q, line_end);
    while (q < line_end && *q == ' ') ++q;
    // Only the first permission letter is checked, and a '-' there makes the mapping unreadable.
    m.readable = q < line_end && *q == 'r';
    SkipField(q, line_end);
    m.offset = ParseHex(q, line_end);
    while (q < line_end && *q == ' ') ++q;
    SkipField(q, line_end);  // device
    SkipField(q, line_end);  // inode, then the padding before the path
    m.path = q;
    m.path_length = static_cast<size_t>(line_end - q);
    // Lines whose end does not exceed their start, such as a blank line, are dropped.
    if (m.end > m.start) g_mappings[g_mapping_count++] = m;
    // When the last line has no newline, p moves past end and the loop stops.
    p = line_end + 1;
  }
}

// The whole range must lie inside the first mapping that holds its start. A range that runs into
// the next mapping counts as unreadable, even when that mapping is readable.
bool IsReadable(uint64_t address, uint64_t size) {
  for (size_t i = 0; i < g_mapping_count; ++i) {
    const Mapping& m = g_mappings[i];
    if (address >= m.start && address < m.end)
      return m.readable && address + size <= m.end;
  }
  return false;
}

bool SamePath(const ModuleEntry& module, const Mapping& m) {
  return module.path_length == m.path_length &&
         memcmp(module.path, m.path, m.path_length) == 0;
}

void ReadBuildId(ModuleEntry* module) {
  module->build_id_length = 0;
  const uint64_t base = module->start;
  // Every ELF structure is read straight from memory, so each one is checked against the mappings
  // before it is touched.
  if (!IsReadable(base, sizeof(Elf64_Ehdr))) return;
  const Elf64_Ehdr* header = reinterpret_cast<const Elf64_Ehdr*>(base);
  if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_phentsize != sizeof(Elf64_Phdr))
    return;
  uint64_t table = base + header->e_phoff;
  if (!IsReadable(table, uint64_t{header->e_phnum} * sizeof(Elf64_Phdr))) return;
  const Elf64_Phdr* phdrs = reinterpret_cast<const Elf64_Phdr*>(table);
  // Load bias from the first PT_LOAD. A non-PIE image with p_vaddr 0x400000 and p_offset 0 at base
  // 0x400000 gives bias 0; a shared object with p_vaddr 0 gives bias equal to base. Without any
  // PT_LOAD the bias stays base.
  uint64_t bias = base;
  for (int i = 0; i < header->e_phnum; ++i) {
    if (phdrs[i].p_type == PT_LOAD) {
      bias = base - (phdrs[i].p_vaddr - phdrs[i].p_offset);
      break;
    }
  }
  for (int i = 0; i < header->e_phnum; ++i) {
    if (phdrs[i].p_type != PT_NOTE) continue;
    uint64_t note = bias + phdrs[i].p_vaddr;
    uint64_t note_end = note + phdrs[i].p_memsz;
    if (!IsReadable(note, phdrs[i].p_memsz)) continue;
    while (note + sizeof(Elf64_Nhdr) <= note_end) {
      const Elf64_Nhdr* nh = reinterpret_cast<const Elf64_Nhdr*>(note);
      uint64_t name = note + sizeof(Elf64_Nhdr);
      // Name and descriptor are each padded to 4 bytes: a GNU note with n_namesz 4 and n_descsz 20
      // spans 12 + 4 + 20 = 36 bytes.
      uint64_t desc = name + Align(nh->n_namesz, 4);
      uint64_t next = desc + Align(nh->n_descsz, 4);
      // A note that runs past its segment ends the scan of that segment.
      if (next > note_end) break;
      if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 &&
          memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0 &&
          nh->n_descsz > 0 && nh->n_descsz <= kMaxBuildId) {
        memcpy(module->build_id, reinterpret_cast<const void*>(desc),
               nh->n_descsz);
        module->build_id_length = nh->n_descsz;
        return;
      }
      note = next;
    }
  }
}

// Files mapped from offset 0 that hold an ELF image; later mappings of the
// same file extend the module.
void CollectModules() {
  g_module_count = 0;
  for (size_t i = 0; i < g_mapping_count; ++i) {
    const Mapping& m = g_mappings[i];
    if (m.path_length == 0 || m.path[0] != '/') continue;
    // Only the last module is compared. A file whose mappings are interleaved with another file's
    // therefore starts a new entry, or none at all when that later mapping's offset is not 0.
    // Anonymous mappings in between are skipped above and do not break the run.
    if (g_module_count && SamePath(g_modules[g_module_count - 1], m)) {
      g_modules[g_module_count - 1].end = m.end;
      continue;
    }
    // To open a module, a file's first mapping must start at offset 0, be readable and begin with
    // the ELF magic. Past kMaxModules no new module is opened, but the last one can still grow.
    if (m.offset != 0 || !m.readable || g_module_count == kMaxModules) continue;
    if (m.end - m.start < SELFMAG ||
        memcmp(reinterpret_cast<const void*>(m.start), ELFMAG, SELFMAG) != 0)
      continue;
    ModuleEntry& module = g_modules[g_module_count++];
    module = ModuleEntry{};
    module.start = m.start;
    module.end = m.end;
    module.path = m.path;
    module.path_length = m.path_length;
  }
  for (size_t i = 0; i < g_module_count; ++i) ReadBuildId(&g_modules[i]);
}

// UTF-8 to UTF-16 code units; a broken sequence becomes U+FFFD.
template <typename Sink>
void Utf8ToUtf16(const char* text, size_t length, Sink sink) {
  size_t i = 0;
  while (i < length) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0xFFFD;
    // The lead byte gives the count of continuation bytes: one for 110xxxxx, two for 1110xxxx,
    // three for 11110xxx. A stray continuation byte, or any byte from 0xF8 up, gets 99, which
    // marks it as invalid.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2
                                 : (c >> 3) == 30 ? 3 : 99;
    if (extra == 0) {
      cp = c;
    } else if (extra != 99 && i + extra < length) {
      // 0x3F >> extra keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07.
      cp = c & (0x3F >> extra);
      bool good = true;
      for (size_t k = 1; k <= extra; ++k) {
        uint8_t cc = static_cast<uint8_t>(text[i + k]);
        if ((cc & 0xC0) != 0x80) good = false;
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (!good || cp > 0x10FFFF) {
        cp = 0xFFFD;
        // On a bad sequence only the lead byte is consumed, so the bytes after it are decoded
        // afresh.
        extra = 0;
      }
    } else {
      extra = 0;
    }
    i += extra + 1;
    // Above U+FFFF a surrogate pair is emitted. For U+1F600, subtracting 0x10000 gives 0xF600,
    // which yields 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      sink(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      sink(static_cast<uint16_t>(cp));
    }
  }
}

// Runs the same conversion as WriteString, so the sizes in the layout agree with the bytes
// actually written.
size_t Utf16Length(const char* text, size_t length) {
  size_t units = 0;
  Utf8ToUtf16(text, length, [&](uint16_t) { ++units; });
  return units;
}

// MINIDUMP_STRING: byte length, UTF-16 text, a terminating zero unit.
uint64_t StringSize(const char* text, size_t length) {
  // For the 9-byte ASCII path "/lib/a.so" this is 4 + 18 + 2 = 24 bytes; the stored byte length,
  // 18, leaves out the terminator.
  return 4 + 2 * Utf16Length(text, length) + 2;
}

void WriteString(FileWriter& out, const char* text, size_t length) {
  out.Value(static_cast<uint32_t>(2 * Utf16Length(text, length)));
  Utf8ToUtf16(text, length, [&](uint16_t unit) { out.Value(unit); });
  out.Value(uint16_t{0});
}

void FillContext(const ucontext_t* uc, md::ContextAmd64* out) {
  memset(out, 0, sizeof(*out));
  const greg_t* g = uc->uc_mcontext.gregs;
  out->context_flags = md::kContextAmd64Full;
  out->rax = g[REG_RAX];
  out->rbx = g[REG_RBX];
  out->rcx = g[REG_RCX];
  out->rdx = g[REG_RDX];
  out->rsi = g[REG_RSI];
  out->rdi = g[REG_RDI];
  out->rbp = g[REG_RBP];
  out->rsp = g[REG_RSP];
  out->r8 = g[REG_R8];
  out->r9 = g[REG_R9];
  out->r10 = g[REG_R10];
  out->r11 = g[REG_R11];
  out->r12 = g[REG_R12];
  out->r13 = g[REG_R13];
  out->r14 = g[REG_R14];
  out->r15 = g[REG_R15];
  out->rip = g[REG_RIP];
  out->eflags = static_cast<uint32_t>(g[REG_EFL]);
  // REG_CSGSFS packs four 16-bit selectors, read here from low to high as cs, gs, fs and ss.
  uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
  out->seg_cs = static_cast<uint16_t>(csgsfs & 0xFFFF);
  out->seg_gs = static_cast<uint16_t>((csgsfs >> 16) & 0xFFFF);
  out->seg_fs = static_cast<uint16_t>((csgsfs >> 32) & 0xFFFF);
  out->seg_ss = static_cast<uint16_t>((csgsfs >> 48) & 0xFFFF);
  // Without saved floating-point state, the float area and mx_csr stay zero from the memset.
  if (uc->uc_mcontext.fpregs) {
    static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof(out->flt_save));
    memcpy(out->flt_save, uc->uc_mcontext.fpregs, sizeof(out->flt_save));
    out->mx_csr = uc->uc_mcontext.fpregs->mxcsr;
  }
}

// The crashing thread's stack from just below its stack pointer (red zone
// included) upwards. After an overflow the pointer may sit in the guard
// gap below the stack; the mapping just above it is taken then.
void FindStack(uint64_t sp, uint64_t* start, uint64_t* size) {
  *start = 0;
  *size = 0;
  const Mapping* stack = nullptr;
  for (size_t i = 0; i < g_mapping_count; ++i) {
    const Mapping& m = g_mappings[i];
    if (!m.readable) continue;
    // A readable mapping that holds sp is taken at once. Otherwise the readable mapping with the
    // lowest start no more than 64 KiB above sp is kept.
    if (sp >= m.start && sp < m.end) {
      stack = &m;
      break;
    }
    if (m.start > sp && m.start - sp <= kStackSearchGap &&
        (!stack || m.start < stack->start))
      stack = &m;
  }
  if (!stack) return;
  // Start 128 bytes below sp, clamp to the mapping, round down to 16, and move up 16 if rounding
  // fell below the mapping. With sp 0x7ffc1008 in a mapping from 0x7ffc0000, from is 0x7ffc0f88,
  // which rounds to 0x7ffc0f80.
  uint64_t from = sp > kRedZone ? sp - kRedZone : 0;
  if (from < stack->start) from = stack->start;
  from &= ~uint64_t{15};
  if (from < stack->start) from += 16;
  uint64_t to = stack->end;
  // With sp in a guard gap below the mapping, from is the mapping start, and the dump covers at
  // most the lowest 256 KiB of that mapping.
  if (to - from > kMaxStackBytes) to = from + kMaxStackBytes;
  *start = from;
  *size = to > from ? to - from : 0;
}

// csd receives the text "sysname release version machine" for the CSD version string; it stays
// empty when uname fails.
void FillSystemInfo(md::SystemInfo* info, char* csd, size_t csd_capacity) {
  memset(info, 0, sizeof(*info));
  info->processor_architecture = md::kProcessorAmd64;
  info->number_of_processors =
      static_cast<uint8_t>(g_processor_count > 255 ? 255 : g_processor_count);
  info->platform_id = md::kPlatformLinux;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    // EBX, EDX and ECX, in that order, hold the 12-character vendor name.
    info->vendor_id[0] = b;
    info->vendor_id[1] = d;
    info->vendor_id[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    info->version_information = a;
    info->feature_information = d;
    // For a = 0x000906EA: base family 6 and base model 0xE; family 6 takes extended model 9, which
    // gives model 0x9E, level 6 and revision 0x9E0A with stepping 0xA. The extended family is
    // added only to a base family of 0xF.
    unsigned family = (a >> 8) & 0xF, model = (a >> 4) & 0xF;
    if (family == 0xF) family += (a >> 20) & 0xFF;
    if (family == 0x6 || family >= 0xF) model += ((a >> 16) & 0xF) << 4;
    info->processor_level = static_cast<uint16_t>(family);
    info->processor_revision = static_cast<uint16_t>((model << 8) | (a & 0xF));
  }
  csd[0] = '\0';
  struct utsname names;
  if (uname(&names) == 0) {
    const char* p = names.release;
    uint32_t parts[3] = {0, 0, 0};
    // Reads up to three dot-separated numbers: "6.5.0-14-generic" gives 6, 5 and 0, stopping at
    // '-'; missing parts stay 0.
    for (int i = 0; i < 3 && *p; ++i) {
      while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + (*p++ - '0');
      if (*p != '.') break;
      ++p;
    }
    info->major_version = parts[0];
    info->minor_version = parts[1];
    info->build_number = parts[2];
    size_t n = signal_safe::Append(csd, csd_capacity, 0, names.sysname);
    n = signal_safe::Append(csd, csd_capacity, n, " ");
    n = signal_safe::Append(csd, csd_capacity, n, names.release);
    n = signal_safe::Append(csd, csd_capacity, n, " ");
    n = signal_safe::Append(csd, csd_capacity, n, names.version);
    n = signal_safe::Append(csd, csd_capacity, n, " ");
    signal_safe::Append(csd, csd_capacity, n, names.machine);
  }
}

}  // namespace

// sysconf is not called from signal context, so the count is taken here; a failed or zero answer
// keeps 1.
void PrepareMinidumpWriter() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  g_processor_count = count > 0 ? static_cast<int>(count) : 1;
}

bool WriteMinidump(int fd, const CrashInfo& crash) {
  // A missing descriptor or signal context gives EBADF before any shared state is touched.
  if (fd < 0 || !crash.context) {
    errno = EBADF;
    return false;
  }
  // These three fill the shared tables in order: modules are built from mappings, and mappings
  // from the maps text.
  ReadMaps();
  ParseMaps();
  CollectModules();

  // Static, so these large structures take no room on the crashing thread's stack.
  static md::ContextAmd64 context;
  FillContext(static_cast<const ucontext_t*>(crash.context), &context);
  static md::SystemInfo system;
  static char csd[512];
  FillSystemInfo(&system, csd, sizeof(csd));
  const size_t csd_length = strlen(csd);
  uint64_t stack_start, stack_size;
  FindStack(context.rsp, &stack_start, &stack_size);

  // Layout first: every RVA is known before anything is written.
  uint64_t pos = sizeof(md::Header) + kStreamCount * sizeof(md::Directory);
  // The sizes and alignments here must follow the write order below exactly, because every PadTo
  // targets an RVA from this pass and the final position check compares against pos.
  const uint64_t system_rva = pos = Align(pos, 8);
  pos += sizeof(md::SystemInfo);
  const uint64_t csd_rva = pos;
  pos += StringSize(csd, csd_length);
  const uint64_t misc_rva = pos = Align(pos, 8);
  pos += sizeof(md::MiscInfo);
  const uint64_t context_rva = pos = Align(pos, 16);
  pos += sizeof(md::ContextAmd64);
  const uint64_t exception_rva = pos = Align(pos, 8);
  pos += sizeof(md::ExceptionStream);
  const uint64_t threads_rva = pos = Align(pos, 8);
  pos += 4 + sizeof(md::Thread);
  const uint64_t memory_rva = pos = Align(pos, 8);
  pos += 4 + sizeof(md::MemoryDescriptor);
  const uint64_t stack_rva = pos = Align(pos, 16);
  pos += stack_size;
  const uint64_t modules_rva = pos = Align(pos, 8);
  // Module records come first, then every name string, then a CodeView record (a 4-byte signature
  // plus the build id) for each module that has a build id.
  pos += 4 + g_module_count * sizeof(md::Module);
  for (size_t i = 0; i < g_module_count; ++i) {
    ModuleEntry& m = g_modules[i];
    m.name_rva = static_cast<uint32_t>(pos = Align(pos, 4));
    pos += StringSize(m.path, m.path_length);
  }
  for (size_t i = 0; i < g_module_count; ++i) {
    ModuleEntry& m = g_modules[i];
    if (!m.build_id_length) continue;
    m.cv_rva = static_cast<uint32_t>(pos = Align(pos, 4));
    pos += 4 + m.build_id_length;
  }
  const uint64_t maps_rva = pos = Align(pos, 8);
  pos += g_maps_length;
  // Minidump RVAs and sizes are 32-bit, so a dump larger than 4 GiB cannot be described and is
  // refused before anything is written.
  if (pos > 0xFFFFFFFFull) {
    errno = EFBIG;
    return false;
  }

  FileSizeSignalHeld file_size_signal_held;
  FileWriter out(fd);
  md::Header header = {};
  header.signature = md::kSignature;
  header.version = md::kVersion;
  header.number_of_streams = kStreamCount;
  header.stream_directory_rva = sizeof(md::Header);
  header.time_date_stamp =
      static_cast<uint32_t>(signal_safe::SecondsSince1970());
  out.Value(header);

  // Sizes and RVAs are cut to 32 bits; the check above keeps them in range.
  auto dir = [&](uint32_t type, uint64_t size, uint64_t rva) {
    md::Directory d = {type, {static_cast<uint32_t>(size),
                              static_cast<uint32_t>(rva)}};
    out.Value(d);
  };
  // Seven entries, one per stream; this order is the directory order, not the order of the data in
  // the file.
  dir(md::kThreadListStream, 4 + sizeof(md::Thread), threads_rva);
  dir(md::kModuleListStream, 4 + g_module_count * sizeof(md::Module),
      modules_rva);
  dir(md::kMemoryListStream, 4 + sizeof(md::MemoryDescriptor), memory_rva);
  dir(md::kExceptionStream, sizeof(md::ExceptionStream), exception_rva);
  dir(md::kSystemInfoStream, sizeof(md::SystemInfo), system_rva);
  dir(md::kMiscInfoStream, sizeof(md::MiscInfo), misc_rva);
  dir(md::kLinuxMapsStream, g_maps_length, maps_rva);

  out.PadTo(system_rva);
  // The CSD string sits directly after the system info, as planned in the layout.
  system.csd_version_rva = static_cast<uint32_t>(csd_rva);
  out.Value(system);
  WriteString(out, csd, csd_length);

  out.PadTo(misc_rva);
  md::MiscInfo misc = {};
  misc.size_of_info = sizeof(md::MiscInfo);
  misc.flags1 = md::kMiscInfoProcessId;
  misc.process_id = static_cast<uint32_t>(signal_safe::CurrentProcessId());
  out.Value(misc);

  out.PadTo(context_rva);
  out.Value(context);

  out.PadTo(exception_rva);
  md::ExceptionStream exception = {};
  exception.thread_id = static_cast<uint32_t>(crash.thread_id);
  exception.exception_record.exception_code =
      static_cast<uint32_t>(crash.signal_number);
  exception.exception_record.exception_flags =
      static_cast<uint32_t>(crash.signal_code);
  // SIGABRT is raised by the process itself and has no faulting address, so the instruction
  // pointer is recorded instead.
  bool has_fault_address = crash.signal_number != SIGABRT;
  exception.exception_record.exception_address =
      has_fault_address ? crash.fault_address : context.rip;
  // The exception and the thread both point at the one context written above.
  exception.thread_context = {sizeof(md::ContextAmd64),
                              static_cast<uint32_t>(context_rva)};
  out.Value(exception);

  // One descriptor serves as the thread's stack and as the only entry of the memory list, so both
  // refer to the single copy of the stack bytes at stack_rva.
  const md::MemoryDescriptor stack = {
      stack_start, {static_cast<uint32_t>(stack_size),
                    static_cast<uint32_t>(stack_rva)}};
  out.PadTo(threads_rva);
  out.Value(uint32_t{1});
  md::Thread thread = {};
  thread.thread_id = static_cast<uint32_t>(crash.thread_id);
  thread.stack = stack;
  thread.thread_context = exception.thread_context;
  out.Value(thread);

  out.PadTo(memory_rva);
  out.Value(uint32_t{1});
  out.Value(stack);

  out.PadTo(stack_rva);
  // Unreadable parts of the range come out as zeros, which keeps the streams after it at their
  // RVAs.
  out.Memory(stack_start, stack_size);

  out.PadTo(modules_rva);
  out.Value(static_cast<uint32_t>(g_module_count));
  for (size_t i = 0; i < g_module_count; ++i) {
    const ModuleEntry& m = g_modules[i];
    md::Module module = {};
    module.base_of_image = m.start;
    module.size_of_image = static_cast<uint32_t>(m.end - m.start);
    module.module_name_rva = m.name_rva;
    if (m.build_id_length)
      module.cv_record = {static_cast<uint32_t>(4 + m.build_id_length),
                          m.cv_rva};
    out.Value(module);
  }
  for (size_t i = 0; i < g_module_count; ++i) {
    out.PadTo(g_modules[i].name_rva);
    WriteString(out, g_modules[i].path, g_modules[i].path_length);
  }
  for (size_t i = 0; i < g_module_count; ++i) {
    const ModuleEntry& m = g_modules[i];
    if (!m.build_id_length) continue;
    out.PadTo(m.cv_rva);
    out.Value(md::kCvSignatureElfBuildId);
    out.Bytes(m.build_id, m.build_id_length);
  }
  out.PadTo(maps_rva);
  out.Bytes(g_maps, g_maps_length);
  out.Flush();
  if (!out.ok()) {
    errno = out.error();
    return false;
  }
  // A position that differs from the planned size means layout and writing disagree, so the file
  // cannot be taken for a dump.
  if (out.position() != pos) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace jrn::platform
