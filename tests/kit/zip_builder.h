// Builds small zip archives in memory for the archive and skin tests.
#ifndef TESTS_KIT_ZIP_BUILDER_H_
#define TESTS_KIT_ZIP_BUILDER_H_

#include <string>
#include <utility>
#include <vector>

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries);

// |zip| with |copies| more central-directory entries that all point at the
// first entry's local header (names differ in their last character).
std::string AddSharedDirectoryEntries(const std::string& zip, int copies);

#endif  // TESTS_KIT_ZIP_BUILDER_H_
