/*
 * Builds on-disk fixtures for the updater's installation tests: a launcher folder whose files name
 * a given version, gzip-compressed pax tar archives written from a list of entries, and external
 * tool runs with captured output. MakeInstallation writes each file through WriteFile, which
 * creates the missing parent folders first. WriteTarGz writes every entry exactly as described, so
 * tests can build archives the updater is expected to refuse. RunTool wraps
 * platform::RunAndCapture, and PackageToolsDir returns a path fixed at build time by
 * JRN_UPDATE_PACKAGE_TOOLS.
 */
#include "tests/update/install_test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include "platform/os/process_spawn.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

// Creates each parent folder one prefix at a time and ignores the failure for folders that already
// exist. For example, "/t/a/b/f" gives the folder "/t/a/b", and the loop calls mkdir on "/t",
// "/t/a" and "/t/a/b". Starting at 1 skips the empty prefix in front of the leading slash.
void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::string cmd_dir;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
  }
  FILE* f = fopen(path.c_str(), "wb");
  // When the file cannot be opened, nothing is written and the mode is not set.
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  // chmod runs after the write, so the final mode is exactly |mode|, whatever the umask removed
  // when fopen created the file.
  chmod(path.c_str(), mode);
}

}  // namespace

// Writes seven files. Only the launcher and Update are executable (0755). The three programs, the
// extension and ver.ini carry |version|, while config.ini and deployment.ini are the same for
// every version.
void MakeInstallation(const std::string& dir, const std::string& version) {
  WriteFile(dir + "/DovuVuzi", "#!/bin/sh\n# launcher " + version + "\n", 0755);
  WriteFile(dir + "/Update", "updater " + version, 0755);
  WriteFile(dir + "/libVornUI.so", "plug-in " + version, 0644);
  WriteFile(dir + "/engine/libjrn_engine_extension.so", "extension " + version, 0644);
  WriteFile(dir + "/Config/ver.ini", "[basic]\nver=" + version + "\n", 0644);
  WriteFile(dir + "/Config/config.ini", "[basic]\nchannel=nb01\n", 0644);
  WriteFile(dir + "/Config/deployment.ini", "[hosts]\napi=api.platform.test\n", 0644);
}

void WriteTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.c_str());
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // Every entry gets the same fixed modification time, whenever the test runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.type) {
      case ArchiveEntry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        // The size has to be in the header before archive_write_data is called; only regular files
        // get a size.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ArchiveEntry::kLink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      // A hard link is written as a regular entry whose hardlink field names the target in
      // |content|, with no size and no data.
      case ArchiveEntry::kHardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::kFifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        archive_entry_set_perm(entry, 0644);
        break;
    }
    // The header goes first; only kFile entries follow it with content bytes.
    archive_write_header(a, entry);
    if (e.type == ArchiveEntry::kFile) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Close writes the archive's end records and finishes the gzip stream before free releases the
  // handle.
  archive_write_close(a);
  archive_write_free(a);
}

// Returns -1 when RunAndCapture reports failure, and in that case |out| is left untouched.
// Otherwise the exit code is returned and the captured output is copied to |out| when it is
// non-null.
int RunTool(const std::vector<std::string>& argv, std::string* out) {
  std::string captured;
  int code = -1;
  if (!platform::RunAndCapture(argv, 1 << 20, 120000, &captured, &code)) return -1;
  if (out) *out = captured;
  return code;
}

std::string PackageToolsDir() { return JRN_UPDATE_PACKAGE_TOOLS; }

}  // namespace jrn::test
