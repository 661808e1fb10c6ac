// More days for a printer that make-printer made: the options it was made with are kept
// beside it, so the new days follow from the same seed as if it had been made with them.
#pragma once

#include <string>

#include "gateway/printerfiles.h"

namespace kuv {

// The file in the data directory that keeps the options (the printer does not serve it).
inline constexpr const char* kRecipeFile = "make-printer.txt";

// Returns 0, or 1 with a message in *error.
int writeRecipe(const std::string& dir, const MakeOptions& opt, std::string* error);
int readRecipe(const std::string& dir, MakeOptions* opt, std::string* error);

// Adds `more` days to the printer in dir: the new journals, the fiscal memory with their
// cells, the file system's logs; journals, key entry and key already there stay as they
// are. tamper and zLabelCp1250 (0: as recorded) may name one of the new days. *days gets
// the printer's days before the extension. Returns 0, or 1 with a message in *error and
// nothing changed.
int extendPrinterDir(const std::string& dir, int more, int tamper, int zLabelCp1250,
                     Printer* printer, int* days, std::string* error);

}  // namespace kuv
