// Unpacks the transaction records of a journal: each run of "@TR=" lines is base64
// text of a zlib stream, inflated and written out back to back.
#pragma once

#include <cstddef>
#include <cstdio>

namespace pellin {

inline constexpr size_t kMaxLine = 126;          // characters of an input line, without its end
inline constexpr size_t kMaxRecordText = 65535;  // joined base64 text of one record
inline constexpr size_t kMaxRecord = 65536;      // inflated bytes of one record
inline constexpr size_t kMaxFileName = 115;      // the output name adds ".txt"

enum { PELLIN_OK = 0, PELLIN_INPUT = 1, PELLIN_SKIPPED = 2 };

// Reads the journal from in (CR LF and LF line ends alike) and writes every record to
// out. A record that cannot be unpacked is named by its first line number in a message
// on msg and skipped. Returns PELLIN_OK, PELLIN_SKIPPED when a record was skipped, or -1
// when writing to out failed.
int dumpRecords(std::FILE* in, std::FILE* out, std::FILE* msg);

// The whole program: usage, opening the files, dumpRecords; returns the exit status.
int run(int argc, char** argv);

}  // namespace pellin
