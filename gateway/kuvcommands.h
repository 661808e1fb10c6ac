// The sub-commands of kuv; each takes the arguments after its own name.
#pragma once

namespace kuv {

int cmdMakePrinter(int argc, char** argv);
int cmdServe(int argc, char** argv);
int cmdSerial(int argc, char** argv);
int cmdRelay(int argc, char** argv);

// A whole decimal number in [lo, hi]; false for anything else.
bool parseInt(const char* text, long lo, long hi, long* out);

}  // namespace kuv
