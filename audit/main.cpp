/*
 * Passes the command line to audit::run(), whose result becomes the exit status.
 */
#include "audit/audit.h"

int main(int argc, char** argv) {
  return audit::run(argc, argv);
}
