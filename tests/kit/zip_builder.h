// Builds small zip archives in memory for the archive and skin tests.
#ifndef TESTS_KIT_ZIP_BUILDER_H_
#define TESTS_KIT_ZIP_BUILDER_H_

#include <string>
#include <utility>
#include <vector>

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries);

#endif  // TESTS_KIT_ZIP_BUILDER_H_
