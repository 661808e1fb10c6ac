// Small fiscal memory images built cell by cell, and the tools run as real processes on
// them (through testsupport).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/cell.h"
#include "codec/cellio.h"
#include "codec/money.h"
#include "testsupport/testsupport.h"

namespace fixture {

inline void stamp(cell_t* c, int type, int y, int mo, int d, int h, int mi, int s) {
  i2bcd(y, &c->header.date[0], 2);
  i2bcd(mo, &c->header.date[2], 1);
  i2bcd(d, &c->header.date[3], 1);
  i2bcd(h, &c->header.time[0], 1);
  i2bcd(mi, &c->header.time[1], 1);
  i2bcd(s, &c->header.time[2], 1);
  setCellType(&c->header, type);
  setBits(&c->header.flags, HDR_CRC_PROTECT, true);
}

inline void money(unsigned char* dst, long long hundredths) {
  for (int k = 0; k < 6; ++k) dst[k] = static_cast<unsigned char>(hundredths >> (8 * k));
}

inline void pdate(unsigned char* dst, int day, int month, int year) {
  dst[0] = static_cast<unsigned char>((year - 2000) | (month & 1) << 7);
  dst[1] = static_cast<unsigned char>(day << 3 | month >> 1);
}

// Copies text into a fixed field; text as long as the field leaves no NUL, as on the printer.
template <size_t N>
void setText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

inline cell_t fiscalCell(const char* dkp, const char* country = "SK",
                         const char* taxID = "2020123456", const char* taxID2 = "SK2020123456",
                         const char* currency = "EUR") {
  cell_t c{};
  stamp(&c, CT_FISCALID, 2009, 6, 1, 9, 30, 0);
  setText(c.fiscalid.country, country);
  setText(c.fiscalid_sk.fiscalID, dkp);
  setText(c.fiscalid_sk.taxID, taxID);
  setText(c.fiscalid_sk.taxID2, taxID2);
  setText(c.fiscalid_sk.currency, currency);
  return c;
}

// A closing with small distinct amounts; sigHash bytes are number, 0xAB, 0xCD.
inline cell_t zCell(unsigned number, int day = 29) {
  cell_t c{};
  stamp(&c, CT_ZREPORT, 2009, 6, day, 23, 59, 58);
  zreport_sk_t* z = &c.zreport;
  putWord(z->number, number);
  putWord(z->receipts, number + 1);
  money(z->GT1, 100000 + number);
  money(z->GT3, 90000);
  money(z->vatGross[0], 1900 + number);
  money(z->vatValue[0], 361);
  pdate(z->zdate, day, 6, 2009);
  z->sigHash[0] = static_cast<unsigned char>(number);
  z->sigHash[1] = 0xAB;
  z->sigHash[2] = 0xCD;
  return c;
}

// The closing the tools' tests print in full: every amount field set, some negative.
inline cell_t fullClosing() {
  cell_t c{};
  stamp(&c, CT_ZREPORT, 2009, 6, 29, 23, 59, 58);
  zreport_sk_t* z = &c.zreport;
  putWord(z->number, 12);
  z->vatTableIndex = 3;
  putWord(z->receipts, 42);
  money(z->GT1, 123450);
  money(z->GT3, 100000);
  money(z->vatGross[0], 10000);
  money(z->vatValue[0], 1597);
  money(z->vatGross[1], -1250);
  money(z->vatGross[3], 1);
  const long long counters[6][2] = {{1, 500}, {2, 100}, {3, -1250}, {0, 0}, {4, 20}, {5, 1000000}};
  pcounter_t* p[6] = {&z->vratene, &z->zlavy, &z->zaporne, &z->neplatny, &z->storna, &z->cash};
  for (int k = 0; k < 6; ++k) {
    putWord(p[k]->count, static_cast<unsigned>(counters[k][0]));
    money(p[k]->amount, counters[k][1]);
  }
  pdate(z->zdate, 29, 6, 2009);
  z->sigHash[0] = 0x12;
  z->sigHash[1] = 0x34;
  z->sigHash[2] = 0x56;
  return c;
}

// An image of cells; missing cells are zero (CT_EMPTY).
struct Image {
  std::vector<cell_t> cells;

  void set(size_t addr, const cell_t& c) {
    if (cells.size() <= addr) cells.resize(addr + 1, cell_t{});
    cells[addr] = c;
  }
  // Key package pieces of the given sizes from cell 4080 on, numbered 1 ... count.
  void key(const std::vector<unsigned char>& pkg, const std::vector<size_t>& pieces) {
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      cell_t c{};
      stamp(&c, CT_EJPK, 2009, 6, 1, 9, 30, 0);
      c.pubkey.number = static_cast<unsigned char>(i + 1);
      c.pubkey.count = static_cast<unsigned char>(pieces.size());
      putWord(c.pubkey.length, static_cast<unsigned>(pieces[i]));
      for (size_t k = 0; k < pieces[i] && k < sizeof c.pubkey.data && at + k < pkg.size(); ++k)
        c.pubkey.data[k] = pkg[at + k];
      at += pieces[i];
      set(CELL_KEY_FIRST + i, c);
    }
  }
  // Writes every cell through writeCell; keepBytes cuts the file afterwards.
  void write(const std::string& path, std::optional<size_t> keepBytes = std::nullopt) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    for (size_t a = 0; a < cells.size(); ++a) {
      cell_t c = cells[a];
      writeCell(f, static_cast<long>(a), &c);
    }
    std::fclose(f);
    if (keepBytes) std::filesystem::resize_file(path, *keepBytes);
  }
};

// Splits a package into pieces of at most 110 bytes.
inline std::vector<size_t> pieces(size_t total) {
  std::vector<size_t> p;
  for (; total > 110; total -= 110) p.push_back(110);
  p.push_back(total);
  return p;
}

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::string text = testsupport::readFile(path);
  return {text.begin(), text.end()};
}

using testsupport::readFile;
using testsupport::TempDir;

// Runs a tool of build/bin in dir, as the tools' tests run it: in the printer's time zone,
// with the option parser permuting unless env sets POSIXLY_CORRECT. An empty value in env
// removes that variable.
inline testsupport::RunResult run(const std::string& tool, const std::vector<std::string>& args,
                                  const std::string& dir,
                                  const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> e = env;
  e.emplace("POSIXLY_CORRECT", "");
  e.emplace("TZ", "Europe/Bratislava");
  testsupport::RunOptions opts(dir);
  opts.program = testsupport::tool(tool);
  for (auto& [k, v] : e) opts.env.push_back(v.empty() ? k : k + "=" + v);  // bare: removed
  return testsupport::run(argv, opts);
}

}  // namespace fixture
