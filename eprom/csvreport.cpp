/*
 * Turns the cells of a fiscal memory image into three semicolon-separated reports in one pass.
 * writeCsvReport opens all three outputs, writes their headings, hands each cell of a known type
 * to the code for its row, and commits the files at the end. Rows follow cell order and partly
 * share a line: fiscalRow ends with an unfinished heading, vatRow begins with the line break, and
 * ownerText adds to whatever line is open. Write errors are not checked on the way; the stream
 * remembers them until Output::commit asks.
 */
#include "eprom/csvreport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "codec/cell.h"
#include "codec/cellio.h"
#include "codec/money.h"
#include "eprom/zrecord.h"
#include "platform/files.h"

namespace {

// A report written to a temporary file beside its name and renamed over it only when
// every byte is out: a full disk or a failure elsewhere leaves an earlier report whole.
struct Output {
  std::string name;
  // Not empty while there is a temporary file to delete; commit() clears it once the rename is
  // done.
  std::string temp;
  FILE* fp = nullptr;

  ~Output() {
    if (fp) std::fclose(fp);
    if (!temp.empty()) platform::removeFile(temp.c_str());
  }
  bool open(const char* base, const char* suffix) {
    name = std::string(base) + suffix;
    // The mode a plain create would give.
    int fd = platform::createBeside(name.c_str(), 0666, &temp);
    if (fd < 0) return false;
    fp = fdopen(fd, "wb");
    if (!fp) platform::closeFile(fd);
    return fp != nullptr;
  }
  // Puts the report in place; reports a failed write, close or rename once, by its name.
  bool commit() {
    bool ok = !std::ferror(fp);
    int saved = errno;
    // Closing flushes the last buffered bytes, so a full disk may show only here. It must come
    // before the rename.
    if (std::fclose(fp) != 0) {
      ok = false;
      saved = errno;
    }
    fp = nullptr;
    if (ok && platform::replaceFile(temp.c_str(), name.c_str()) != 0) {
      ok = false;
      saved = errno;
    }
    if (ok) temp.clear();
    if (!ok) {
      errno = saved ? saved : EIO;
      std::perror(name.c_str());
    }
    return ok;
  }
};

// Written by length, since a view need not end in a NUL.
void put(FILE* f, std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), f);
}

const char* eventName(int32_t type) {
  switch (type) {
    case 0:
      return "Upozornenie";
    case 1:
      return "Tlaciaren odpojena";
    case 2:
      return "Displej odpojeny";
    case 3:
      return "Fiskalna pamat odpojena";
    default:
      return nullptr;
  }
}

void fiscalRow(FILE* f, const cell_t* c, const char* t) {
  const fiscalid_sk_t* id = &c->fiscalid_sk;
  std::string_view taxID2 = fieldText(id->taxID2);
  std::fprintf(f, "%s;", t);
  for (std::string_view s :
       {fieldText(id->fiscalID), fieldText(id->taxID),
        taxID2.empty() ? std::string_view("-") : taxID2, fieldText(id->currency)}) {
    put(f, s);
    put(f, ";");
  }
  put(f, "\n\n");
  put(f,
      "Datum zmeny DPH;Cas zmeny DPH;DPH A;DPH B;DPH C;DPH D;"
      "Vlastnik;");
}

void vatRow(FILE* f, const cell_t* c, const char* t) {
  // Only a table whose rate A is zero is a change worth a row.
  if (bcd2d(c->vat.table[0].key, 2) != 0.0) return;
  char row[128];
  int n = std::snprintf(row, sizeof row, "\n%s;", t);
  // snprintf returns the length it wanted, so n can pass the size of row; the test stops the loop
  // before sizeof row - n would wrap round.
  for (int r = 0; r < 4 && n > 0 && static_cast<size_t>(n) < sizeof row; ++r)
    n += std::snprintf(row + n, sizeof row - n, "%5.2f;", bcd2d(c->vat.table[r].key, 2));
  // Starts behind the line break, the timestamp and its semicolon, so that only the rates are
  // changed.
  decimalCommas(row, std::char_traits<char>::length(t) + 2);
  put(f, row);
}

void ownerText(FILE* f, const cell_t* c) {
  const custID_t* o = &c->custid;
  put(f, fieldText(o->line[0].text));
  put(f, ",");
  put(f, fieldText(o->line[1].text));
  put(f, ",");
  put(f, fieldText(o->line[2].text));
  put(f, ";");
}

void eventRow(FILE* f, const cell_t* c, const char* t) {
  int32_t type = static_cast<int32_t>(getDword(c->event.eventType));
  std::fprintf(f, "%s;%d;", t, type);
  // A type outside 0 to 3 has no name, and its row ends after the number.
  if (const char* name = eventName(type)) std::fprintf(f, "%s;", name);
  put(f, "\n");
}

}  // namespace

int writeCsvReport(FILE* img, const char* base) {
  Output dph, z, inf;
  // If one cannot be opened, the return destroys all three, which removes the temporary files made
  // so far.
  for (auto [out, suffix] : {std::pair{&dph, "_dph.csv"}, {&z, "_z.csv"}, {&inf, "_inf.csv"}}) {
    if (!out->open(base, suffix)) {
      std::perror(out->name.c_str());
      return 2;
    }
  }
  put(dph.fp,
      "Datum fiskalizacie;Cas fiskalizacie;DKP;DIC;ICDPH;Podporovane meny;"
      ";Servis info;\n");
  put(z.fp,
      "Datum;Cas;Cislo uzav.;GT1;GT2;GT3;A;DPH A;B;DPH B;C;DPH C;D;DPH D;Poc. blokov;"
      "Poc. vratene;Vratene;Poc. zlavy;Zlavy;Poc. zaporne;Zaporne;Poc. neplatne;Neplatne;"
      "Poc. storna;Storna;Poc. vkladov;Vklad;Denny obrat;Suma DPH;Zaporny obrat;"
      "Kontrolny kod;");
  put(inf.fp, "Datum;Cas;Kod;Udalost;\n");

  cell_t cell;
  bool more = readCell(img, 0, &cell);
  // A read that fails ends the loop, and the rows so far are still committed.
  for (long addr = 0; addr <= CELL_RECORD_LAST && more; ++addr, more = readNextCell(img, &cell)) {
    // Most of the record area is empty: the timestamp text is made only for a row.
    char t[HDR_TEXT_SIZE] = "";
    int type = cellType(cell.header);
    if (type == CT_FISCALID || type == CT_VAT || type == CT_EVENT || type == CT_CLEAR)
      hdrDateText(&cell.header, t, sizeof t);
    switch (type) {
      case CT_FISCALID:
        fiscalRow(dph.fp, &cell, t);
        break;
      case CT_VAT:
        vatRow(dph.fp, &cell, t);
        break;
      case CT_CUSTID:
        ownerText(dph.fp, &cell);
        break;
      case CT_ZREPORT: {
        char row[ZLINE_SIZE];
        zCsvRow(&cell, row, sizeof row);
        put(z.fp, "\n");
        put(z.fp, row);
        break;
      }
      case CT_EVENT:
        eventRow(inf.fp, &cell, t);
        break;
      case CT_CLEAR:
        std::fprintf(inf.fp, "%s;%d;%s;\n", t, 4, "Vymazanie RAM");
        break;
      default:
        break;
    }
  }
  bool ok = dph.commit();
  // commit() stands first so that it runs even after an earlier failure; with ok first, && would
  // skip it.
  ok = z.commit() && ok;
  ok = inf.commit() && ok;
  return ok ? 0 : 2;
}
