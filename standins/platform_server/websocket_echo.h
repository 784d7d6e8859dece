// A WebSocket echo on the stand-in (RFC 6455), for the web client's wss
// and ws: "GET /ws/echo" with an upgrade switches protocols and sends every
// text or binary frame back as it came, answers pings and closes.
#ifndef STANDINS_PLATFORM_SERVER_WEBSOCKET_ECHO_H_
#define STANDINS_PLATFORM_SERVER_WEBSOCKET_ECHO_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "standins/platform_server/platform_server.h"

namespace jrn::standins {

inline constexpr char kWebSocketEchoPath[] = "/ws/echo";

// A request for the echo: its path, "Upgrade: websocket" and a key.
bool IsWebSocketEcho(const RequestRecord& request);
// The Sec-WebSocket-Accept value for |key|.
std::string WebSocketAccept(const std::string& key);

// The connection's two directions.
struct WebSocketIo {
  std::function<long(char*, size_t)> read;            // <= 0: closed
  std::function<bool(const char*, size_t)> write;
};

// Sends the 101 answer, then echoes until the client closes, breaks the
// protocol (an unmasked or oversized frame: close 1002 / 1009), goes quiet
// past the socket's time-out, or |stopping|.
void ServeWebSocketEcho(const RequestRecord& request, const WebSocketIo& io,
                        const std::atomic<bool>& stopping);

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_WEBSOCKET_ECHO_H_
