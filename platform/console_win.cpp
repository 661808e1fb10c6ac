#include <conio.h>
#include <windows.h>

#include "platform/console.h"

namespace platform {
namespace {

bool initDone = false;
bool isConsole = false;

}  // namespace

// Only a console on standard input is polled: a program run hidden with its input from a
// file or a pipe never reads a key, as on Linux.
void consoleInit() {
  if (initDone) return;
  initDone = true;
  DWORD mode = 0;
  isConsole = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool kbhit() {
  consoleInit();
  return isConsole && _kbhit() != 0;
}

int getch() {
  if (!kbhit()) return -1;
  return _getch() & 0xFF;
}

}  // namespace platform
