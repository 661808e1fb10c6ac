// What a fiscal memory image says of its printer as a whole: the Slovak fiscal identity,
// the owner texts, every daily closing in memory order and the key package. The audit of
// a printer reads it once; ostrel-sk shares the check of cell 0.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/cell.h"
#include "eprom/fiscalkey.h"

// Reads cell 0 into *cell and checks that it is a Slovak fiscal identity. Returns 0, or 1
// with ostrel-sk's message line (its "\n" included) in msg.
int readFiscalIdCell(FILE* fp, cell_t* cell, char* msg, size_t msgSize);

struct zrecord_t {
  unsigned number = 0;
  long cell = 0;                     // its address
  int day = 0, month = 0, year = 0;  // zdate
  char sigHash[8] = {};              // "=" and the four base64 characters
  char stamp[HDR_TEXT_SIZE] = {};    // header time, "DD.MM.YYYY;hh:mm:ss"
};

struct fiscalmemory_t {
  std::string dkp, taxId;           // fiscalID and taxID of cell 0
  std::string owner[3];             // the last owner cell's three lines, code page 852
  std::vector<zrecord_t> closings;  // in memory order
  unsigned char keyPackage[KEY_PACKAGE_SIZE] = {};
  size_t keyLength = 0;
  unsigned char fingerprint[KEY_FINGERPRINT_SIZE] = {};
  std::string uid;  // user ID of the key package
};

// Walks the record area as every reader does (cell 0 on, to cell 4031 or the first cell
// that cannot be read whole) and assembles the key package. Returns 0, or 1 with a
// message line in msg: cell 0 is no Slovak fiscal identity, or the key package is
// missing or damaged.
int readFiscalMemory(FILE* fp, fiscalmemory_t* fm, char* msg, size_t msgSize);
