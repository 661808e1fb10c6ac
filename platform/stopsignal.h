// Orderly stop of a service: SIGTERM, SIGINT and SIGHUP become a readable descriptor
// so the service loop sees them between requests; SIGPIPE is ignored.
#pragma once

namespace platform {

int stopSignalFd();  // descriptor, or -1 with errno
// Waits on up to three descriptors (-1 entries ignored) for input, without limit when
// ms is -1. Returns the index of a ready one, 3 on time-out, -1 on failure.
int waitReadable(const int fds[3], int ms);

}  // namespace platform
