// Console keyboard polling for programs that let the operator abort with ESC.
// Only a terminal on standard input is read; a pipe, file or /dev/null never yields a key,
// so a program run hidden with redirected input cannot be stopped by stray bytes.
#pragma once

namespace platform {

// Switches a terminal on standard input to non-canonical, non-echoing, non-blocking
// reads and arranges for it to be restored at exit or on a terminating signal.
// Called implicitly by kbhit(); calling it early makes the switch happen before
// anything is waited for. Does nothing when standard input is not a terminal.
void consoleInit();

// True when a key is waiting; never waits.
bool kbhit();

// The next waiting key (0-255), consumed; -1 when none is waiting.
int getch();

}  // namespace platform
