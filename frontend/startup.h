// The checks that run before the main window is created.
#pragma once

#include <QString>

namespace kestrin {

struct StartupChecks {
  bool (*isProcessRunning)(const char* name);
};

// The operator's message when the program must not start from `argv0` in `programDir`,
// or when the gateway service is not running; empty when it may start.
QString startupRefusal(const QString& argv0, const QString& programDir,
                       const StartupChecks& checks);

// The system's Lua 5.1 interpreter ("lua5.1", or "lua" when that is 5.1); empty if none.
QString findLua51();
// True when GnuPG can be run.
bool gpgRuns();
// The operator's message naming what of GnuPG and Lua 5.1 is missing; empty when both run.
QString missingDependencies(bool haveGpg, bool haveLua);

}  // namespace kestrin
