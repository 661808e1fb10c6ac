/*
 * Passes the command line unchanged to downloadMain, whose return value becomes the exit status.
 */
#include "download/download.h"

int main(int argc, char** argv) {
  return downloadMain(argc, argv);
}
