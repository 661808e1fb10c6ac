// The three-step linear congruential generator of the printer's tools: 31 bits from
// three steps of the C library's classic recurrence.
#pragma once

#include <cstdint>

void randomize(uint32_t newseed);
long random2(long max);  // 0 ... max - 1
