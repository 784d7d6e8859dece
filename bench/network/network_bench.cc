// How long the launcher's start-up calls block when the platform cannot be
// reached, measured against the loopback stand-in, and what one request
// costs on loopback. Prints its figures; takes about two minutes.
//   network_bench [--quick]   (--quick: the loopback figures only)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/Utils/ChannelConfig.h"
#include "Common/Utils/DNSUtils.h"
#include "Common/Utils/Deployment.h"
#include "Common/Utils/HttpRequestUtils.h"
#include "base/logging.h"
#include "standins/platform_server/server_deployment.h"

namespace {

using jrn::standins::Fault;
using jrn::standins::PlatformServer;
using jrn::standins::Reply;
namespace si = jrn::standins;

double Seconds(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Scenario {
  const char* name;
  // Adjusts the stand-in and the deployment before the calls.
  std::function<void(PlatformServer&, Deployment&)> setup;
};

void PrintBlocking(PlatformServer& server, const Scenario& scenario) {
  Deployment deployment = si::DeploymentFor(server);
  server.ClearHandlers();
  server.SetDnsAnswer(si::kApiHost, {});
  scenario.setup(server, deployment);
  SetDeployment(deployment);
  CDNSUtils::ResetForTesting();

  const std::string host = deployment.channel_host.str();
  const double channel = Seconds([] { ChannelConfig::Fetch("demo", "1.0.0.1"); });
  const double update = Seconds([&] {
    CHttpRequestUtils::RequestGet("https://" + host +
                                  "/kemo-common-cloud/anon/autoBuild/get?channel=demo"
                                  "&product=x&ver=1.0.0.1&type=2");
  });
  const double health = Seconds([] { CDNSUtils::CheckApiDomains(false); });
  std::printf("%-44s %9.2f %9.2f %9.2f %11.2f\n", scenario.name, channel, update, health,
              channel + update);
}

void PrintLoopback(PlatformServer& server, const char* name, const std::string& url,
                   bool with_headers, int count) {
  SetDeployment(si::DeploymentFor(server));
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    samples.push_back(Seconds([&] {
      if (with_headers) {
        long status = 0;
        CHttpRequestUtils::HeaderMap headers;
        CHttpRequestUtils::RequestGetWithHeaders(url, status, headers);
      } else {
        CHttpRequestUtils::RequestGet(url);
      }
    }));
  }
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  std::printf("%-44s %9d %9.3f %9.3f %9.3f\n", name, count, 1000 * sum / count,
              1000 * samples[samples.size() / 2], 1000 * samples[samples.size() * 95 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  // The figures, not the request log, are the output.
  jrn::base::SetDebugLogLevel(jrn::base::LS_ERROR + 1);

  PlatformServer server;
  if (!server.Start(si::StandardServerOptions())) {
    std::fprintf(stderr, "cannot start the stand-in\n");
    return 1;
  }

  std::printf("Per-request cost on loopback (ms)\n");
  std::printf("%-44s %9s %9s %9s %9s\n", "request", "count", "mean", "median", "p95");
  const std::string https = "https://" + si::HttpsHost(server, si::kApiHost) +
                            "/api/getChannelConfig?channel=demo&ver=1.0.0.1";
  const std::string http = "http://" + std::string(si::kApiAddress) + ":" +
                           std::to_string(server.http_port()) + "/api/getChannelConfig";
  PrintLoopback(server, "RequestGet, HTTPS (new TLS session each)", https, false, 200);
  PrintLoopback(server, "RequestGet, plain HTTP", http, false, 200);
  PrintLoopback(server, "RequestGetWithHeaders, HTTPS", https, true, 200);
  server.SetDnsAnswer(si::kDownHost, {si::kApiAddress});
  PrintLoopback(server, "RequestGet, refused then HttpDNS address",
                "https://" + si::HttpsHost(server, si::kDownHost) + "/api/getChannelConfig",
                false, 100);
  if (quick) return 0;

  std::printf("\nStart-up calls blocked when the platform is unreachable (s)\n");
  std::printf("%-44s %9s %9s %9s %11s\n", "situation", "channel", "update", "health",
              "window thr.");
  const Scenario scenarios[] = {
      {"healthy stand-in", [](PlatformServer&, Deployment&) {}},
      {"hosts refuse, HttpDNS refuses",
       [&](PlatformServer& s, Deployment& d) {
         for (auto& h : d.host_addresses) h.second = si::kRefusedAddress;
         d.httpdns_addresses = {std::string(si::kRefusedAddress) + ":" +
                                std::to_string(s.http_port())};
       }},
      {"hosts refuse, HttpDNS knows no address",
       [](PlatformServer&, Deployment& d) {
         for (auto& h : d.host_addresses) h.second = si::kRefusedAddress;
       }},
      {"hosts refuse, HttpDNS blackholes",
       [&](PlatformServer& s, Deployment& d) {
         for (auto& h : d.host_addresses) h.second = si::kRefusedAddress;
         d.httpdns_addresses = {std::string(si::kBlackholeAddress) + ":" +
                                std::to_string(s.http_port())};
       }},
      {"hosts blackhole (connect never completes)",
       [](PlatformServer&, Deployment& d) {
         for (auto& h : d.host_addresses) h.second = si::kBlackholeAddress;
       }},
      {"hosts accept but never answer",
       [](PlatformServer& s, Deployment&) {
         s.Handle("/", [](const jrn::standins::RequestRecord&) {
           return Reply::WithFault(Fault::kDelay, 60000);
         });
       }},
      {"hosts drip one byte per second",
       [](PlatformServer& s, Deployment&) {
         s.Handle("/", [](const jrn::standins::RequestRecord&) {
           Reply r = Reply::Json(std::string(64, ' ') + "{}");
           r.fault = Fault::kDrip;
           r.delay_ms = 1000;
           return r;
         });
       }},
      {"no name resolution (unknown hosts)",
       [](PlatformServer&, Deployment& d) {
         d.host_addresses.clear();
         d.channel_host = "api.platform.invalid";
         for (auto& h : d.api_hosts) h = "api.platform.invalid";
       }},
  };
  for (const Scenario& scenario : scenarios) PrintBlocking(server, scenario);
  std::printf("\nchannel: one channel-configuration fetch; update: the update check's request;\n"
              "health: the API-host health checks (stop at the first failure);\n"
              "window thr.: what the window thread waits before its window shows\n"
              "(update check, then the title's channel fetch when the logging thread\n"
              "has not fetched it yet).\n");
  server.Stop();
  return 0;
}
