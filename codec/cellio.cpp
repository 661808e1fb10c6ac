/*
 * Moves whole cells between a struct and an image file by cell number, counting a short transfer
 * as failure.
 */
#include "codec/cellio.h"

#include <climits>

#include "codec/crc.h"

namespace {
bool seekCell(FILE* fp, long addr) {
  // Checked before multiplying, so the byte offset cannot overflow long.
  if (addr < 0 || addr > LONG_MAX / CELL_SIZE) return false;
  return std::fseek(fp, addr * CELL_SIZE, SEEK_SET) == 0;
}
}  // namespace

bool readCell(FILE* fp, long addr, cell_t* cell) {
  if (!seekCell(fp, addr)) return false;
  return std::fread(cell, 1, CELL_SIZE, fp) == static_cast<size_t>(CELL_SIZE);
}

bool readNextCell(FILE* fp, cell_t* cell) {
  return std::fread(cell, 1, CELL_SIZE, fp) == static_cast<size_t>(CELL_SIZE);
}

bool writeCell(FILE* fp, long addr, cell_t* cell) {
  // The caller's cell keeps its new check byte even when the seek or write fails.
  cell->crc = crc8(reinterpret_cast<const unsigned char*>(cell), CELL_SIZE - 1);
  if (!seekCell(fp, addr)) return false;
  return std::fwrite(cell, 1, CELL_SIZE, fp) == static_cast<size_t>(CELL_SIZE);
}
