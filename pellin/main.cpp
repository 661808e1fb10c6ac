/*
 * Passes the command line to pellin::run and exits with its status.
 */
#include "pellin/pellin.h"

int main(int argc, char** argv) {
  return pellin::run(argc, argv);
}
