// The CSV report of a fiscal memory image: "_dph.csv" (fiscalisation, VAT changes,
// owner), "_z.csv" (daily closings) and "_inf.csv" (events and RAM clears).
#pragma once

#include <cstdio>

// Walks the record area of img and writes the three files named base + suffix.
// Returns 0, or 2 after printing (perror) the name of a file that could not be
// created or written.
int writeCsvReport(FILE* img, const char* base);
