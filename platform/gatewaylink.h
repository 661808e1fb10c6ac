// The gateway's side of its links: the message pipe "//./pipe/NAME" (one read is one
// command, one write one whole answer) and a TCP listener, served one client at a time,
// and the request to stop (on Linux SIGTERM, SIGINT, SIGHUP; on Windows Ctrl+C, Ctrl+Break
// and the console's closing). Handles are ints; -1 stands for none.
#pragma once

#include <cstddef>

namespace platform {

// The stop request as a handle to wait on. -1 with errno.
int serverStopHandle();
// After it was ready: the signal number that asked (Ctrl+C is SIGINT's 2, Ctrl+Break 21,
// the console's closing SIGHUP's 1), 0 when it cannot tell.
int serverStopSignal(int stop);

// Listens on the pipe: on Linux an AF_UNIX seqpacket socket in the pipe directory, made
// 0700; on Windows a message-mode named pipe that admits this user only and no remote
// client. Its path goes to shown; on failure why holds the reason, a line for the operator
// (a live gateway on the same name: "PATH: another gateway serves it"). Handle, or -1.
int serverPipeListen(const char* pipeName, char* shown, size_t shownSize, char* why,
                     size_t whySize);
// Closes the pipe listener; a socket file is removed only when it is still this one.
void serverPipeClose(int listener, const char* shown);

// Listens on IPv4 TCP, loopback; port 0 takes a free one, the port in use goes to
// *boundPort. Handle, or -1 with errno.
int serverTcpListen(int port, int* boundPort);

// Waits on up to three handles (-1 entries ignored): the stop handle, listeners, a client.
// The index of a ready one, 3 on time-out (ms -1: without limit), -1 on failure.
int serverWait(const int handles[3], int ms);

int serverAccept(int listener);  // the client that is waiting, or -1 with errno

// A pipe client's next message whole: its length, 0 when the client is gone, -1 on
// failure; *truncated when it did not fit (the rest of it is dropped).
long serverRecvMessage(int client, void* buf, size_t n, bool* truncated);
// A TCP client's bytes that have arrived: the count, 0 when it is gone, -1 on failure.
long serverRecv(int client, void* buf, size_t n);
// Sends all n bytes (a pipe message whole), waiting at most ms in all for the client to
// take them. n; -1 with errno, ETIMEDOUT when the time ran out.
long serverSendWithin(int client, const void* buf, size_t n, int ms);
void serverClose(int handle);  // a client, a TCP listener or the stop handle

}  // namespace platform
