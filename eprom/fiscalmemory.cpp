/*
 * Fills one fiscalmemory_t from an image in three steps that must stay in this order. Cell 0 is
 * read and checked first, since its fiscal fields mean something only in a Slovak identity cell.
 * The same buffer then carries the walk over the record area, and last the key package is
 * assembled and its fingerprint and user ID are taken. A key failure returns 1 with identity,
 * owner and closings already filled in.
 */
#include "eprom/fiscalmemory.h"

#include <cstring>

#include "codec/cellio.h"
#include "eprom/zrecord.h"

int readFiscalIdCell(FILE* fp, cell_t* cell, char* msg, size_t msgSize) {
  if (!readCell(fp, 0, cell)) {
    std::snprintf(msg, msgSize, "Cannot read FISCALID cell: image shorter than %d bytes\n",
                  CELL_SIZE);
    return 1;
  }
  if (cellType(cell->header) != CT_FISCALID) {
    std::snprintf(msg, msgSize, "Illegal type of FISCALID cell: %02x\n", cellType(cell->header));
    return 1;
  }
  if (fieldText(cell->fiscalid.country) != "SK") {
    std::snprintf(msg, msgSize, "This eprom is not SK version\n");
    return 1;
  }
  return 0;
}

int readFiscalMemory(FILE* fp, fiscalmemory_t* fm, char* msg, size_t msgSize) {
  *fm = fiscalmemory_t{};
  cell_t cell;
  if (readFiscalIdCell(fp, &cell, msg, msgSize) != 0) return 1;
  fm->dkp = fieldText(cell.fiscalid_sk.fiscalID);
  fm->taxId = fieldText(cell.fiscalid_sk.taxID);

  bool more = true;
  // The first pass uses cell 0, still in the buffer from the check above; addr is raised before
  // the next read, so it names the cell being examined.
  for (long addr = 0; addr <= CELL_RECORD_LAST && more; ++addr, more = readNextCell(fp, &cell)) {
    if (cellType(cell.header) == CT_CUSTID) {
      for (int i = 0; i < 3; ++i) fm->owner[i] = fieldText(cell.custid.line[i].text);
    } else if (cellType(cell.header) == CT_ZREPORT) {
      zrecord_t z;
      z.number = getWord(cell.zreport.number);
      z.cell = addr;
      pdateDecode(cell.zreport.zdate, &z.day, &z.month, &z.year);
      z.year += 2000;
      z.sigHash[0] = '=';
      // The "=" takes one of the 8 bytes, which leaves 7 for the text.
      sigHashText(&cell, z.sigHash + 1, sizeof z.sigHash - 1);
      hdrDateText(&cell.header, z.stamp, sizeof z.stamp);
      fm->closings.push_back(z);
    }
  }

  if (assembleKey(fp, fm->keyPackage, &fm->keyLength, msg, msgSize) != 0) return 1;
  std::string_view uid;
  if (keyFingerprint(fm->keyPackage, fm->keyLength, fm->fingerprint) != 0 ||
      !keyUserId(fm->keyPackage, fm->keyLength, &uid)) {
    std::snprintf(msg, msgSize, "Damaged key package: no key and user ID in its %zu bytes\n",
                  fm->keyLength);
    return 1;
  }
  fm->uid = uid;
  return 0;
}
