// Calendar time for logs and file stamps. Tests may install their own "now".
#pragma once

#include <ctime>

namespace platform {

time_t wallNow();
void setWallNow(time_t (*now)());  // nullptr restores the system's time
bool localTime(time_t t, std::tm* out);
bool fileModTime(const char* path, time_t* out);  // false when the file does not exist
// Sets both the access and the modification time of path. 0, or -1 with errno.
int setFileModTime(const char* path, time_t t);

}  // namespace platform
