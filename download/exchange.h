// Inside the downloader: one command exchange of a session, the answer's fields, and the
// texts a session hands to its listener.
#pragma once

#include "download/session.h"

namespace download {

// Sends the formatted command and waits for its answer in s->answer; nonzero when the
// printer accepted it (severity OK or warning).
int command(Session* s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True when the last command failed on the link itself (a negative code).
inline bool linkFailed(const Session* s) {
  return s->answer.result.code < 0;
}

// Text of answer field n, or nullptr when the answer has no such field.
const char* field(const Session* s, int n);

// Formats a text of download's standard output and passes it to Listener::text.
void say(Session* s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "%s error: %d (%s)\n" for the result of the last command.
void sayRefused(Session* s, const char* label);

// Error line for an answer that lacks the field n the action needs.
void sayMissing(Session* s, const char* label, int n);

// "name: reason" for errno, to Listener::systemError.
void saySystemError(Session* s, const std::string& name);

// Progress of the current transfer, to Listener::progress.
void sayProgress(Session* s, unsigned long done, unsigned long expected);

// True when the listener asks to stop.
bool stopRequested(Session* s);

// Prints a directory line "%s %s %8s %s\n", or the "Dirlist" name error line when a
// field holds a control character.
void sayEntry(Session* s, const char* date, const char* time, const char* size, const char* name);

// Prints the error line for a local name refused by makeLocalName.
void sayBadName(Session* s, const char* label, int why);

}  // namespace download
