#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace platform {
namespace {

bool initDone = false;
bool isTerminal = false;
termios saved{};

void restoreTerminal() {
  if (isTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// A signal that ends the program must not leave the operator's terminal without echo.
void onSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void consoleInit() {
  if (initDone) return;
  initDone = true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  // A background job must leave its controlling terminal alone: touching it would stop
  // the job (SIGTTOU/SIGTTIN) until brought to the foreground.
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  isTerminal = true;
  atexit(restoreTerminal);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, onSignal);
}

bool kbhit() {
  consoleInit();
  if (!isTerminal) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int getch() {
  if (!kbhit()) return -1;
  unsigned char c;
  return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

}  // namespace platform
