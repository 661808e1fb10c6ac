// Writes a simulated printer into a data directory: eprom.bin, one journal file per
// day under ej/, the public key entry, the private key (mode 0600) and the printer's
// own file system under fs/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/printermodel.h"

namespace kuv {

struct MakeOptions {
  int days = 3;
  uint64_t seed = 1;
  int tamper = 0;         // journal number to change after signing, 0 = none
  int zLabelCp1250 = 0;   // journal number whose Z label is in Windows-1250, 0 = none
  int64_t startDay = -1;  // days since 1970 of the fiscalisation, -1 = from the seed
};

// The fiscal memory image of the printer after these days.
std::vector<unsigned char> epromImage(const Printer& printer, const std::vector<Day>& days);

// Returns 0, or 1 with a message in *error.
int makePrinterDir(const std::string& dir, const MakeOptions& opt, Printer* printer,
                   std::string* error);

// The printer's local time zone, for the cell headers of makeCellHdr.
void usePrinterTimeZone();

}  // namespace kuv
