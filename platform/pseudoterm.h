// Pseudo-terminal pairs: the simulated printer holds the master side and the host
// opens the slave path as its serial line.
#pragma once

#include <cstddef>

namespace platform {

// Opens a new master (non-blocking, close-on-exec) and writes the slave's path.
// Descriptor, or -1 with errno.
int ptyOpenMaster(char* slavePath, size_t size);

// Waits up to ms for input on fd. 1 input, 0 nothing yet, 2 no one holds the other
// side open (a pty master whose slave is closed), -1 failure.
int ptyWait(int fd, int ms);

long ptyRead(int fd, void* buf, size_t n);        // bytes, 0 none, -1 failure
int ptyWrite(int fd, const void* buf, size_t n);  // 0 when all went out, -1 failure

}  // namespace platform
