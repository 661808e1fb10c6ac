/*
 * Resolves a host through getaddrinfo, copies out the first result and frees the list, so the
 * caller has nothing to release.
 */
#include "platform/ipv4address.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <cstdint>
#include <cstring>

namespace platform {

int ipv4Address(const char* host, int port, sockaddr_in* out, const char** why) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &list);
  if (rc != 0 || list == nullptr) {
    if (why) *why = rc != 0 ? gai_strerror(rc) : "no address";
    if (list) freeaddrinfo(list);
    return -1;
  }
  memcpy(out, list->ai_addr, sizeof *out);
  freeaddrinfo(list);
  // The lookup was given no service, so the port is filled in here in network byte order.
  out->sin_port = htons(static_cast<uint16_t>(port));
  return 0;
}

}  // namespace platform
