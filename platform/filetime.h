// File time stamps taken from a local calendar date and time.
#pragma once

namespace platform {

// Sets both the access and the modification time of path to the given local time
// (month 1-12). Returns 0 on success, -1 with errno set otherwise.
int setFileTimeLocal(const char* path, int year, int month, int day, int hour, int minute,
                     int second);

}  // namespace platform
