// The stand-in server as a program, for the demo:
//   platform_server --deployment deploy/demo/Config/deployment.ini
//                   --address 127.0.0.2 [--address ...] --https-port 18443
//                   --http-port 18080 --pki-dir DIR [--static-dir DIR]
//                   [--blackhole 127.0.0.9] [--update-dir DIR]
//                   [--request-log FILE]
// The HttpDNS account and secret, and the host -> address table it answers
// with, come from the deployment file. With --update-dir it serves that
// folder's files at /updates/<name> and writes its signing key (a new one
// each start) into the deployment file as [update] signing_key. Runs until
// SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "standins/platform_server/platform_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// section.key -> value of a plain ini file.
std::string IniValue(const std::string& path, const std::string& section,
                     const std::string& key) {
  std::ifstream file(path);
  std::string line, current;
  while (std::getline(file, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = Trim(line.substr(1, line.find(']') - 1));
      continue;
    }
    size_t equal = line.find('=');
    if (equal != std::string::npos && current == section &&
        Trim(line.substr(0, equal)) == key)
      return Trim(line.substr(equal + 1));
  }
  return std::string();
}

// Replaces section.key in the ini file at |path| (added when missing),
// written whole through a temporary file.
bool SetIniValue(const std::string& path, const std::string& section,
                 const std::string& key, const std::string& value) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream out;
  std::string line, current;
  bool written = false;
  auto flush_section = [&] {
    if (current == section && !written) {
      out << key << "=" << value << "\n";
      written = true;
    }
  };
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') {
      flush_section();
      current = Trim(trimmed.substr(1, trimmed.find(']') - 1));
    } else if (current == section && trimmed.find('=') != std::string::npos &&
               Trim(trimmed.substr(0, trimmed.find('='))) == key) {
      continue;
    }
    out << line << "\n";
  }
  flush_section();
  if (!written) out << "\n[" << section << "]\n" << key << "=" << value << "\n";
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    if (!(file << out.str())) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  jrn::standins::PlatformServerOptions options;
  options.addresses.clear();
  std::string deployment;
  std::string update_dir;
  // The first request of an update file stalls after this many bytes (the
  // screenshots of a download under way); 0: none.
  long stall_after = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--address") options.addresses.push_back(value);
    else if (name == "--https-port") options.https_port = std::atoi(value.c_str());
    else if (name == "--http-port") options.http_port = std::atoi(value.c_str());
    else if (name == "--pki-dir") options.pki_dir = value;
    else if (name == "--static-dir") options.static_dir = value;
    else if (name == "--request-log") options.request_log_path = value;
    else if (name == "--blackhole") options.blackhole_address = value;
    else if (name == "--deployment") deployment = value;
    else if (name == "--update-dir") update_dir = value;
    else if (name == "--stall-update-after") stall_after = std::atol(value.c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (options.addresses.empty()) options.addresses.push_back("127.0.0.1");
  if (options.pki_dir.empty()) {
    std::fprintf(stderr, "--pki-dir is required (the launcher trusts the CA written there)\n");
    return 2;
  }

  jrn::standins::PlatformServer server;
  if (!deployment.empty()) {
    options.httpdns_account = IniValue(deployment, "httpdns", "account_id");
    options.httpdns_secret = IniValue(deployment, "httpdns", "secret");
  }
  if (!server.Start(options)) return 1;
  if (!update_dir.empty()) {
    server.ServeUpdateFiles(update_dir);
    if (stall_after > 0) {
      jrn::standins::UpdateFileFault fault;
      fault.fault = jrn::standins::Fault::kStallAfter;
      fault.bytes = static_cast<size_t>(stall_after);
      fault.times = 1;
      server.SetUpdateFileFault(fault);
    }
    if (!deployment.empty() &&
        !SetIniValue(deployment, "update", "signing_key", server.UpdateSigningPublicKeyHex())) {
      std::fprintf(stderr, "cannot write the signing key into %s\n", deployment.c_str());
      return 1;
    }
  }
  if (!deployment.empty()) {
    std::string table = IniValue(deployment, "hosts", "addresses");
    size_t start = 0;
    while (start < table.size()) {
      size_t comma = table.find(',', start);
      if (comma == std::string::npos) comma = table.size();
      std::string pair = Trim(table.substr(start, comma - start));
      size_t equal = pair.find('=');
      if (equal != std::string::npos)
        server.SetDnsAnswer(Trim(pair.substr(0, equal)), {Trim(pair.substr(equal + 1))});
      start = comma + 1;
    }
  }
  std::printf("platform server ready https=%d http=%d ca=%s\n", server.https_port(),
              server.http_port(), server.ca_file().c_str());
  std::fflush(stdout);

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  while (!g_stop) pause();
  server.Stop();
  return 0;
}
