// Reading and writing the cells of a fiscal memory image file.
#pragma once

#include <cstdio>

#include "codec/cell.h"

// Reads cell addr (128 bytes at addr * 128); true only when all 128 bytes came.
bool readCell(FILE* fp, long addr, cell_t* cell);
// Reads the cell that follows the last one read; walks in cell order need no seek.
bool readNextCell(FILE* fp, cell_t* cell);
// Sets the check byte, then writes cell addr; true only when all 128 bytes went out.
bool writeCell(FILE* fp, long addr, cell_t* cell);
