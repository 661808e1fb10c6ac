/*
 * Raises glibc's trim threshold; with other C libraries nothing happens.
 */
#include "platform/heap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void keepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
}

}  // namespace platform
