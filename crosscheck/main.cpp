/*
 * Hands the arguments to varnel::run, whose result becomes the exit status.
 */
#include "crosscheck/varnel.h"

int main(int argc, char** argv) {
  return varnel::run(argc, argv);
}
