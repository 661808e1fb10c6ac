// The IPv4 address of a host name, looked up the same way on both systems. Private to
// the link sockets.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

namespace platform {

// The host's first IPv4 address with the port set. 0, or -1 when the host cannot be
// resolved (the message in *why).
int ipv4Address(const char* host, int port, sockaddr_in* out, const char** why);

}  // namespace platform
