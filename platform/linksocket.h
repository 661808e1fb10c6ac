// Client sockets of the printer link: the gateway's message socket (AF_UNIX
// SOCK_SEQPACKET, one send is one command, one receive one whole answer) and TCP.
#pragma once

#include <cstddef>

namespace platform {

// Connects to a seqpacket socket path. Descriptor, or -1 with errno.
int seqpacketConnect(const char* path);

// Starts the system's socket layer once per process (Windows Sockets 2.0; nothing to do
// on Linux). 0, or -1 with errno.
int socketStartup();

int tcpSocket();  // IPv4 stream socket, or -1 with errno
// Resolves host (IPv4) and connects fd to its first address. 0; -1 with errno for a
// failed connect; -2 when the host cannot be resolved (message in *why).
int tcpConnect(int fd, const char* host, int port, const char** why);
void tcpShutdown(int fd);  // both directions

// Zero-time-out poll. Returns -1 on failure, else sets the three flags.
int socketState(int fd, bool* readable, bool* writable, bool* exceptional);
// Waits up to ms for data (-1: without limit). 1 readable, 0 time-out, -1 failure.
int socketWaitReadable(int fd, int ms);

long socketSend(int fd, const void* buf, size_t n);  // bytes sent, -1 on failure (no SIGPIPE)
long socketRecv(int fd, void* buf, size_t n);        // bytes, 0 at end of stream, -1 failure
int socketClose(int fd);

// Sends all n bytes (a seqpacket message whole), waiting at most ms in all for the peer
// to make room, so a peer that never reads cannot hold the sender. n on success; -1 with
// errno, ETIMEDOUT when the time ran out.
long socketSendWithin(int fd, const void* buf, size_t n, int ms);

// One whole message of a seqpacket socket: its length, 0 when the peer is gone, -1 on
// failure. *truncated is set when the message did not fit.
long seqpacketRecv(int fd, void* buf, size_t n, bool* truncated);

// The user of the process that listens at the other end of a connected AF_UNIX socket
// goes to *uid. 0 when it is this process's effective user or root; -1 with errno (EPERM
// for any other user).
int checkPeerUser(int fd, unsigned* uid);

}  // namespace platform
