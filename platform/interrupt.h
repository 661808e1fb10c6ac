// Ctrl-C as a request to stop in order: while watched, SIGINT and SIGTERM only set a flag
// that long work polls between its steps, so that it can keep what is complete. A second
// signal ends the program at once, as it would without the watch.
#pragma once

namespace platform {

void watchInterrupts();    // from now on the signals set the flag
void unwatchInterrupts();  // the handlers from before the watch again
bool interrupted();        // a signal came while watched
int interruptSignal();     // which one, 0 for none

}  // namespace platform
