// The sub-commands of kuv; each takes the arguments after its own name.
#pragma once

namespace kuv {

class SimPrinter;
struct PrinterFaults;

int cmdMakePrinter(int argc, char** argv);
int cmdServe(int argc, char** argv);
int cmdSerial(int argc, char** argv);
int cmdRelay(int argc, char** argv);

// The usage lines of make-printer and serial, which not every build has.
extern const char* const kMakeUsage;
extern const char* const kSerialUsage;

// What the commands that run the simulated printer share: the usage line of its fault
// switches; whether path holds a printer's data; the switches at argv[*i] (false when
// argv[*i] is none of them, *bad set for a known one with a bad value); and the end of a
// printer told to die, which goes as a crash would: no answer, no goodbye, the link gone.
extern const char* const kPrinterFaults;
bool isPrinterDir(const char* path);
bool faultOption(int argc, char** argv, int* i, PrinterFaults* f, bool* bad);
void dieIfTold(const SimPrinter& printer, const PrinterFaults& faults);

// A whole decimal number in [lo, hi]; false for anything else.
bool parseInt(const char* text, long lo, long hi, long* out);

}  // namespace kuv
