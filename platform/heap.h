// The C library's heap, tuned for programs that take and give back the same memory over
// and over.
#pragma once

namespace platform {

// Keeps up to 16 MB of freed memory in the process rather than handing it back to the
// system after each piece of work and faulting it in again for the next. A hint: where
// the C library has no such setting it does nothing.
void keepFreedMemory();

}  // namespace platform
