// The printer's wall clock: Central European time with EU daylight saving, computed
// here so that generated data do not depend on the time zone of the machine.
#pragma once

#include <cstdint>
#include <string>

#include "journal/writer.h"

namespace kuv {

// A local date and time, as the journal's header and closing lines show it.
using Civil = journal::Stamp;

int64_t daysFromCivil(int y, int m, int d);
Civil localTime(int64_t epoch);
// Epoch seconds of a local date and time (not inside the switch-over hours).
int64_t fromLocal(int y, int m, int d, int hh, int mm, int ss);
// "2011.03.02 07:58:12 CET"
using journal::stampText;

}  // namespace kuv
