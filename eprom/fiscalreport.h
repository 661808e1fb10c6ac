// What ostrel-sk prints of a fiscal memory image: the fiscal number, the public key and
// the daily closings, selected by its options.
#pragma once

#include <cstdio>

#include "eprom/fiscalkey.h"

struct fiscalReportRequest_t {
  int keyFormat = KF_NONE;   // -k or -I
  bool fiscalId = false;     // -F
  long long closing = 0;     // -z N or -s N; 0: every closing
  bool sigHashOnly = false;  // -s: the check value line instead of the full line
};

// Reads N as atoi does, but saturates instead of wrapping, so a huge number can never
// come out as a small closing number.
long long closingNumber(const char* s);

// Prints to out what req selects of img: the fiscal line, the key, then the closings (all
// of them unless -F or a key was asked for without a closing number). Returns 0, or 1
// after printing the one line that says why cell 0 or the key package cannot be used.
int writeFiscalReport(FILE* img, const fiscalReportRequest_t* req, FILE* out);
