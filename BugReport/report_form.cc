/*
 * Encodes a report as a multipart/form-data body: one part per text field in FormFields order,
 * then the dump as a file part, closed by the final delimiter. BuildForm keeps drawing random
 * boundaries until BuildFormWithBoundary accepts one that occurs in no value and not in the dump.
 */
#include "BugReport/report_form.h"

#include "base/random_hex.h"

namespace jrn::bugreport {
namespace {

// The file name goes into a header: only characters that need no quoting.
std::string SafeFileName(const std::string& name) {
  std::string out;
  for (char c : name.substr(0, 200)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    // Every other character becomes '_', so "a b.dmp" is sent as "a_b.dmp"; the name is cut to 200
    // characters first.
    out += plain ? c : '_';
  }
  return out.empty() ? "report.dmp" : out;
}

std::string RandomBoundary() { return "----DovuVuziCrashReport" + base::RandomHex(16); }

}  // namespace

std::vector<std::pair<std::string, std::string>> FormFields(const ReportFields& fields) {
  return {
      {"prod", fields.product},
      {"ver", fields.version},
      {"guid", fields.client_id},
      {"channel", fields.channel},
      {"build_id", fields.build_id},
      {"plat", "Linux"},
      {"os", fields.os},
      {"ptime", std::to_string(fields.crash_time)},
      {"comments", fields.comment},
  };
}

Form BuildFormWithBoundary(const ReportFields& fields, const std::string& dump_file_name,
                           const std::string& dump, const std::string& boundary) {
  Form form;
  const auto named = FormFields(fields);
  const std::string delimiter = "--" + boundary;
  // The empty form tells BuildForm that this boundary cannot be used.
  if (dump.find(delimiter) != std::string::npos) return form;
  for (const auto& [name, value] : named)
    if (value.find(delimiter) != std::string::npos) return form;
  for (const auto& [name, value] : named) {
    form.body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + name +
                 "\"\r\n\r\n" + value + "\r\n";
  }
  form.body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + kDumpField +
               "\"; filename=\"" + SafeFileName(dump_file_name) +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  form.body += dump;
  // The closing delimiter is the boundary with "--" both before and after it.
  form.body += "\r\n" + delimiter + "--\r\n";
  form.content_type = "multipart/form-data; boundary=" + boundary;
  return form;
}

Form BuildForm(const ReportFields& fields, const std::string& dump_file_name,
               const std::string& dump) {
  // A boundary that is rejected only costs another try with a new one.
  for (;;) {
    Form form = BuildFormWithBoundary(fields, dump_file_name, dump, RandomBoundary());
    if (!form.body.empty()) return form;
  }
}

}  // namespace jrn::bugreport
