// One simulated printer: its identity, key, owner and the documents of every day, all
// derived from a seed. The journal writer and the fiscal memory writer both read it,
// so the two stores agree the way a real printer's do.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway/openpgp.h"
#include "journal/writer.h"

namespace kuv {

inline constexpr int kLineWidth = static_cast<int>(journal::kLineWidth);
inline constexpr int kRegisterImageSize = 2904;

struct Owner {
  std::string name, address, ico, tia;  // UTF-8
  std::string ada1, ada2;
};

struct Counted {
  int64_t amount = 0;  // hundredths, signed
  int count = 0;
};

struct DayTotals {
  int receipts = 0;
  std::array<int64_t, 4> gross{}, vat{};
  Counted vratene, zlavy, zaporne, neplatny, storna, cash;
  int64_t gt1 = 0, gt3 = 0;  // running totals after this day
};

struct VatTable {
  int closing = 0;            // the Z number after which it applies
  std::array<int, 4> rate{};  // hundredths of a percent
  std::array<bool, 4> used{};
};

struct Printer {
  uint64_t seed = 0;
  std::string dkp, uid;
  DsaKey key;
  Bytes keyPackage;  // public key packet, user ID packet, self-signature
  Owner owner;
  int64_t fiscalized = 0;
  std::vector<VatTable> vatTables;
};

// startDay: days since 1970 of the fiscalisation; -1 picks a working morning of 2010-2012
// from the seed.
int makePrinter(uint64_t seed, Printer* printer, int64_t startDay = -1);

struct DayOptions {
  bool tamper = false;        // change one document line after signing
  bool zLabelCp1250 = false;  // Z label line in Windows-1250
};

struct Day {
  int z = 0;
  int64_t opened = 0, closed = 0;
  int vatIndex = 0;
  std::string fileName;
  std::string journal;  // the file's bytes
  DayTotals totals;
  std::string sigHash;   // "=" and four characters
  uint32_t sigCrc = 0;   // the same 24 bits
  int tamperedLine = 0;  // 1-based file line changed by the tamper option, else 0
};

// Day z (1-based) follows days 1..z-1, whose running totals it continues.
int makeDay(const Printer& printer, int z, const DayTotals& before, const DayOptions& opt,
            Day* day);

// Index of the VAT table in force on day z.
int vatIndexForDay(const Printer& printer, int z);

// The key header that opens the key entry and every journal, as the key export prints it:
// "Created:" at `created`, "UID:", "Key:" and the second fingerprint line.
std::array<std::string, 4> keyHeaderLines(const Printer& printer, int64_t created);

}  // namespace kuv
