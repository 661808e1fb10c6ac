// Text forms of a daily closing cell, shared by ostrel-sk and the CSV report.
#pragma once

#include <cstddef>

#include "codec/cell.h"

inline constexpr size_t ZLINE_SIZE = 1024;

// The four base64 characters of the closing's signature check value.
void sigHashText(const cell_t* cell, char* buf, size_t size);

// The full closing line of ostrel-sk, without its line end.
void zLine(const cell_t* cell, char* buf, size_t size);

// A closing row of the "_z.csv" report, without the line end that precedes it.
void zCsvRow(const cell_t* cell, char* buf, size_t size);

// Turns every "." from buf + from onwards into the decimal comma.
void decimalCommas(char* buf, size_t from);
