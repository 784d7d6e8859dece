// What makes the stand-in a web host a browser is at home on: content
// types for every kind of file a site serves, byte ranges (media seeks),
// and CORS for the web client's origins on the other hosts.
#ifndef STANDINS_PLATFORM_SERVER_WEB_HOST_H_
#define STANDINS_PLATFORM_SERVER_WEB_HOST_H_

#include <string>
#include <vector>

#include "standins/platform_server/platform_server.h"

namespace jrn::standins {

// The Content-Type for a file by its name's extension (case-insensitive);
// "application/octet-stream" for an unknown one.
std::string WebContentType(const std::string& path);

// A single "bytes=" range of |reply|'s 200 body, as a server does: 206 with
// Content-Range, or 416 with "bytes */<size>" when it starts past the end.
// Several ranges, another unit or a malformed header leave the whole body
// (200), as RFC 9110 allows. Accept-Ranges is added either way.
void ApplyRange(const RequestRecord& request, Reply* reply);

// Whether |origin| (the request's Origin header) is one the stand-in
// serves a web client on: http or https, one of |dns_names| (a "*." name
// matches one label), on the port of that scheme; or one of |extra|.
bool IsWebClientOrigin(const std::string& origin, const std::vector<std::string>& dns_names,
                       int https_port, int http_port, const std::vector<std::string>& extra);

// A CORS preflight (OPTIONS with Access-Control-Request-Method).
bool IsPreflight(const RequestRecord& request);
// The preflight's answer for an allowed origin: 204, the methods and the
// asked headers (only names of token characters), credentials, Max-Age.
Reply PreflightReply(const RequestRecord& request);
// Adds the CORS headers of an allowed origin to an answer.
void AddCorsHeaders(const RequestRecord& request, Reply* reply);

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_WEB_HOST_H_
