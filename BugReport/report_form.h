// A report as multipart/form-data in the layout the open-source crash
// collectors take for minidump uploads (Breakpad's and Crashpad's senders,
// Socorro, Sentry's minidump endpoint): text fields "prod", "ver", "guid",
// ... and the dump as the file field "upload_file_minidump".
#ifndef BUGREPORT_REPORT_FORM_H_
#define BUGREPORT_REPORT_FORM_H_

#include <string>
#include <utility>
#include <vector>

#include "BugReport/report_fields.h"

namespace jrn::bugreport {

constexpr char kDumpField[] = "upload_file_minidump";

// The text fields in the order they are sent.
std::vector<std::pair<std::string, std::string>> FormFields(const ReportFields& fields);

struct Form {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string body;
};

// A fresh random boundary that occurs in no value and not in the dump.
Form BuildForm(const ReportFields& fields, const std::string& dump_file_name,
               const std::string& dump);
// The same with a given boundary (tests); empty body when the boundary
// occurs in the content.
Form BuildFormWithBoundary(const ReportFields& fields, const std::string& dump_file_name,
                           const std::string& dump, const std::string& boundary);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_REPORT_FORM_H_
