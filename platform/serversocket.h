// Server side of the gateway's links: the message socket that stands for the named
// pipe (AF_UNIX SOCK_SEQPACKET) and a TCP listener, loopback unless told otherwise.
#pragma once

#include <cstddef>

namespace platform {

// Binds and listens on a seqpacket socket at path. A socket file left at path by a
// gateway that is gone is replaced; a live one (something accepts connections) or
// any file that is not a socket is refused with EADDRINUSE / EEXIST. -1 with errno.
int seqpacketListen(const char* path);
// Removes the socket at path only when it is still the one listenFd was bound to.
void seqpacketUnlink(int listenFd, const char* path);

// Listens on IPv4 TCP; host nullptr means loopback. Port 0 takes a free one; the
// port in use goes to *boundPort. Descriptor, or -1 with errno.
int tcpListen(const char* host, int port, int* boundPort);

int acceptClient(int listenFd);  // descriptor (close-on-exec), or -1 with errno

}  // namespace platform
