// The client end of the gateway's message pipe "//./pipe/NAME": one write is one command,
// one read one whole answer. Only a gateway of this user (or of the system's own
// administrator) is spoken to; anything else is refused with the reason in why, a text
// for the communication log.
#pragma once

#include <cstddef>

namespace platform {

// Opens the pipe. Handle, or -1 (errno set; why holds a reason when the pipe was refused
// rather than absent, else it is empty).
int pipeConnect(const char* pipeName, char* why, size_t whySize);

long pipeSend(int h, const void* buf, size_t n);  // bytes written, -1 on failure
// Waits up to ms for the answer (-1: without limit). 1 ready (or the pipe broke: the read
// then says so), 0 time-out, -1 failure.
int pipeWaitReadable(int h, int ms);
// One whole message: its length, 0 when the gateway is gone, -1 on failure. *truncated is
// set when it did not fit; the rest of it is then dropped, so the next read is the next
// message.
long pipeRecv(int h, void* buf, size_t n, bool* truncated);
void pipeClose(int h);

}  // namespace platform
