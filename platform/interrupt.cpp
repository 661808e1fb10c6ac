#include "platform/interrupt.h"

#include <signal.h>

#include <iterator>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction previous[std::size(kSignals)];
bool watching = false;
volatile sig_atomic_t caught = 0;

void onSignal(int sig) {
  caught = sig;
}

}  // namespace

void watchInterrupts() {
  if (watching) return;
  caught = 0;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The second signal finds the default action back and ends the program.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(kSignals[i], &action, &previous[i]);
    // A signal ignored by whoever started us stays ignored.
    if (previous[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &previous[i], nullptr);
  }
  watching = true;
}

void unwatchInterrupts() {
  if (!watching) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  watching = false;
}

bool interrupted() {
  return caught != 0;
}

int interruptSignal() {
  return caught;
}

}  // namespace platform
