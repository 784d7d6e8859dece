// Request parsing for the stand-in server.
#ifndef STANDINS_PLATFORM_SERVER_HTTP_WIRE_H_
#define STANDINS_PLATFORM_SERVER_HTTP_WIRE_H_

#include <string>

#include "standins/platform_server/platform_server.h"

namespace jrn::standins {

// The request head (up to and without the blank line). False when the
// request line is malformed.
bool ParseRequestHead(const std::string& head, RequestRecord* out);
std::string PercentDecode(const std::string& text);
std::string ReasonPhrase(int status);
std::string JsonQuote(const std::string& text);
std::string AsciiLower(std::string text);
// A request header by its lower-case name; "" when absent.
std::string HeaderValue(const RequestRecord& request, const char* name);

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_HTTP_WIRE_H_
