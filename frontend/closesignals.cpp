/*
 * Turns a stop signal into an ordinary close of the window. The handler only writes a byte into a
 * pipe; the event loop wakes on it through a socket notifier and calls close() there, where Qt
 * code may run. A refused close is repeated by a timer every 100 ms.
 */
#include "frontend/closesignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>

namespace kestrin {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  // The interrupted code may be about to read errno, which write() can change.
  const int saved = errno;
  const char byte = 1;
  (void)!::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void closeOnStopSignals(QWidget* window) {
  // A second call finds the pipe open and returns.
  if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
  // The window refuses to close while a tool runs; it is asked again until it closes.
  auto* retry = new QTimer(window);
  retry->setInterval(100);
  QObject::connect(retry, &QTimer::timeout, window, [window, retry] {
    if (window->close()) retry->stop();
  });
  QObject::connect(notifier, &QSocketNotifier::activated, window, [retry, window] {
    char buf[64];
    // The read end does not block, so this empties the pipe and stops; several signals at once
    // lead to one close request.
    while (::read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    if (!window->close()) retry->start();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace kestrin
