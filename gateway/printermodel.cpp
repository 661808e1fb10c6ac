/*
 * Derives a printer's identity, key, VAT tables and daily journals from a seed. makePrinter fills
 * the Printer; makeDay then drives a DayBuilder, which appends one document after another to a
 * signed text and adds each to the day's totals. The finished text is signed and joined with the
 * key header and the armoured signature into the bytes of the journal file. Days depend on each
 * other only through the running totals gt1 and gt3, so the caller hands the totals of day z-1 to
 * day z. Random draws are consumed in sequence, so adding or moving one changes whatever is drawn
 * after it from the same stream.
 */
#include "gateway/printermodel.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/codepage.h"
#include "codec/crc.h"
#include "gateway/civiltime.h"
#include "gateway/drbg.h"
#include "journal/filename.h"
#include "journal/values.h"
#include "journal/writer.h"

namespace kuv {
namespace {

const char* const kDomain = "tarvex.sk";
const char* const kVatLetters = "ABCD";

struct Article {
  const char* name;  // UTF-8
  int price;         // hundredths
  int vat;           // 0 = A, 1 = B
};

const Article kArticles[] = {
    {"Rožok biely", 10, 1},
    {"Chlieb tmavý 500g", 115, 1},
    {"Mlieko polotučné 1l", 79, 1},
    {"Maslo 250g", 189, 0},
    {"Jogurt čučoriedkový", 45, 0},
    {"Šunka údená 100g", 129, 0},
    {"Káva zrnková 250g", 349, 0},
    {"Čokoláda mliečna", 99, 0},
    {"Minerálka perlivá 1,5l", 55, 0},
    {"Pivo svetlé 0,5l", 89, 0},
    {"Jablká červené 1kg", 139, 1},
    {"Zemiaky 2kg", 160, 1},
    {"Ľadový čaj citrón", 95, 0},
    {"Žuvačky mätové", 69, 0},
    {"Paradajky 1kg", 219, 1},
    {"Syr Eidam plátky", 159, 0},
};

const Owner kOwners[] = {
    {"Potraviny Žltý Kvet s.r.o.", "Hlavná 12, 040 01 Košice", "IČO: 36123456", "2020123456",
     "Ďakujeme za nákup", "Otvorené Po-So 7:00-19:00"},
    {"Večierka U Ľudmily", "Štúrova 5, 949 01 Nitra", "IČO: 41234567", "1029384756", "Príďte zas!",
     "Nonstop predajňa"},
    {"Pekáreň Zlatý Kláskový s.r.o.", "Námestie SNP 3, 974 01 Banská Bystrica", "IČO: 35987654",
     "2021987654", "Čerstvé pečivo každý deň", "Tel.: 048/123 45 67"},
};

// Has to run before lr and centre see the text, since they count bytes: a UTF-8 "ž" would count as
// two columns and shift the line.
std::string cp(std::string_view utf8) {
  return utf8ToCodePage(utf8, CodePage::cp852);
}

bool hasDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The sign is printed apart from the digits because -5 / 100 is 0 and would lose it: -5 gives
// "-0,05".
std::string money(int64_t v) {
  char buf[32];
  int64_t a = v < 0 ? -v : v;
  snprintf(buf, sizeof buf, "%s%lld,%02lld", v < 0 ? "-" : "", static_cast<long long>(a / 100),
           static_cast<long long>(a % 100));
  return buf;
}

// Takes hundredths of a percent: 1900 gives "19,00%".
std::string rate(int r) {
  char buf[16];
  snprintf(buf, sizeof buf, "%d,%02d%%", r / 100, r % 100);
  return buf;
}

// Left text and right text on one printed line (byte widths: code page 852 is one byte each).
std::string lr(const std::string& left, const std::string& right) {
  int gap = kLineWidth - static_cast<int>(left.size()) - static_cast<int>(right.size());
  // Texts that leave no gap get a single blank between them and are cut at the line width, so it
  // is the right text that loses characters.
  if (gap < 1) return (left + " " + right).substr(0, kLineWidth);
  return left + std::string(static_cast<size_t>(gap), ' ') + right;
}

// Centred and padded to the full width: the printer leaves the trailing blanks.
std::string centre(const std::string& s) {
  if (s.size() >= kLineWidth) return s.substr(0, kLineWidth);
  // An odd number of spare blanks puts the extra one on the right.
  size_t left = (kLineWidth - s.size()) / 2;
  return std::string(left, ' ') + s + std::string(kLineWidth - left - s.size(), ' ');
}

std::string dateText(const Civil& c) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02d.%02d.%04d", c.day, c.month, c.year);
  return buf;
}
std::string timeText(const Civil& c) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return buf;
}

// The VAT contained in a gross amount, rounded half away from zero. For 189 at 1900: 359100 /
// 11900 is 30.18, and adding half of the divisor first gives 365050 / 11900 = 30. The half takes
// the sign of the amount, so -189 gives -30 and a return mirrors its sale.
int64_t vatOf(int64_t gross, int r) {
  int64_t num = gross * r, den = 10000 + r;
  return (num >= 0 ? num + den / 2 : num - den / 2) / den;
}

struct Line {
  const Article* article;
  int qty;
};

// Collects one day's documents. Each document method raises docNo, takes a time from stamp, prints
// its lines, updates the totals and finishes with entry. The reference members are not owned and
// have to outlive the builder.
struct DayBuilder {
  const Printer& printer;
  const VatTable& vat;
  int z;
  Drbg& rng;
  journal::SignedText text;
  DayTotals totals;
  int docNo = 0;
  int64_t clock = 0;  // epoch of the next document
  // Turnover by VAT rate since the start of the day, kept for the register image; receipt is what
  // adds to it.
  std::array<int64_t, 4> regGross{};
  size_t tamperLine = 0;  // index into text lines, 0 = none yet

  // The middle group keeps only the last three digits of the Z number: document 12 of day 1005 is
  // "001-005-000012". docNo restarts with each day's builder and is raised before use, so the
  // first document is 1.
  std::string docNumber() {
    char buf[32];
    snprintf(buf, sizeof buf, "%03d-%03d-%06d", 1, z % 1000, docNo);
    return buf;
  }

  void heading() {
    const Owner& o = printer.owner;
    text.add(centre(cp(o.name)));
    text.add(centre(cp(o.address)));
    text.add(centre(cp(o.ico)));
    text.add(cp("DIČ: ") + o.tia);
    text.add(centre(cp(o.ada1)));
    text.add(centre(cp(o.ada2)));
    text.add(std::string(kLineWidth, '='));
  }

  void footer(const Civil& c, bool fiscal) {
    text.add(lr(dateText(c) + " " + timeText(c), cp("Pokladník 1")));
    text.add(lr("", std::string(journal::kDkpPrefix) + printer.dkp));
    if (fiscal) text.add("MF ");
  }

  void registers() {
    // The register image: day counters and totals at fixed places, the rest zero.
    Bytes image(kRegisterImageSize, 0);
    // Stores the low n bytes of v, lowest first; higher bytes are dropped. That is why the
    // constant below reads backwards: 0x56, "V", lands at offset 0.
    auto put = [&](size_t at, int64_t v, int n) {
      for (int i = 0; i < n; ++i)
        image[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(0, 0x47455256, 4);  // "VREG"
    put(4, z, 2);
    put(6, docNo, 2);
    put(8, totals.receipts, 2);
    // Four 8-byte values fill offsets 16 to 47, right up to the totals at 48; the four 2-byte
    // rates further down fill 72 to 79.
    for (int r = 0; r < 4; ++r)
      put(16 + 8 * static_cast<size_t>(r), regGross[static_cast<size_t>(r)], 8);
    put(48, totals.gt1, 8);
    put(56, totals.gt3, 8);
    put(64, clock, 8);
    for (int r = 0; r < 4; ++r)
      put(72 + 2 * static_cast<size_t>(r), vat.rate[static_cast<size_t>(r)], 2);
    text.add(journal::packedGroup(
        journal::Group::Registers,
        std::string_view(reinterpret_cast<const char*>(image.data()), image.size())));
    text.chainDigest();
    text.separator();
  }

  // Ends a document with its machine-readable part. The start of day and the closing pass an empty
  // record and get the registers alone. The totals must be up to date before this call, because
  // the register image is taken from them here.
  void entry(const std::vector<std::string>& record) {
    text.separator();
    if (!record.empty()) {
      std::string rec;
      for (const auto& r : record) rec += r + "\n";
      text.add(journal::packedGroup(journal::Group::Transactions, rec));
      text.separator();
    }
    registers();
  }

  Civil stamp() {
    // Moves the clock on by 1 to 40 minutes, so document times rise strictly. A day has at most 10
    // documents, 400 minutes in all; opened by 06:59:59, it ends before 14:00 and does not run
    // into the next date.
    clock += rng.range(60, 2400);
    return localTime(clock);
  }

  void startOfDay() {
    ++docNo;
    Civil c = stamp();
    heading();
    text.add(centre(cp("NEFISKÁLNY DOKLAD")));
    text.add(cp("Začiatok dňa"));
    text.add(cp("Číslo dokladu: ") + docNumber());
    footer(c, false);
    entry({});
  }

  void deposit() {
    ++docNo;
    Civil c = stamp();
    // Between 20,00 and 100,00 EUR in steps of ten. The money goes into the cash counter only, not
    // into turnover, the receipt count or the grand totals.
    int64_t amount = rng.range(2, 10) * 1000;
    heading();
    text.add(centre(cp("NEFISKÁLNY DOKLAD")));
    text.add(lr("VKLAD", money(amount) + " EUR"));
    text.add(cp("Číslo dokladu: ") + docNumber());
    footer(c, false);
    totals.cash.amount += amount;
    totals.cash.count += 1;
    entry({"1;VKLAD;" + docNumber() + ";" + dateText(c) + ";" + timeText(c),
           "7;" + cp("Hotovosť") + ";" + money(amount), "9;"});
  }

  // A sales receipt, or with ret set a return receipt whose lines are all negative.
  void receipt(bool ret) {
    ++docNo;
    Civil c = stamp();
    std::vector<Line> lines;
    int n = ret ? 1 : rng.range(1, 5);
    for (int i = 0; i < n; ++i) {
      const Article* a = &kArticles[rng.range(0, static_cast<int>(std::size(kArticles)) - 1)];
      int qty = rng.range(1, 4);
      lines.push_back({a, ret ? -qty : qty});
    }
    // A return stops at !ret and takes no draw for either flag, whereas a sale takes both, even if
    // the discount is later dropped for a small amount.
    bool bottles = !ret && rng.range(0, 2) == 0;
    bool discount = !ret && rng.range(0, 3) == 0;

    heading();
    text.add(cp(ret ? "VRÁTENIE TOVARU" : "POKLADNIČNÝ DOKLAD"));
    text.add(cp("Číslo dokladu: ") + docNumber());
    std::vector<std::string> record = {std::string(ret ? "2;" : "1;") + "PREDAJ;" + docNumber() +
                                       ";" + dateText(c) + ";" + timeText(c)};
    std::array<int64_t, 4> gross{};
    // pos and neg both collect magnitudes, so total equals pos - neg throughout. The GT2 line of
    // the closing relies on this.
    int64_t total = 0, pos = 0, neg = 0;
    for (const Line& l : lines) {
      int64_t sum = static_cast<int64_t>(l.qty) * l.article->price;
      // The tamper option changes a digit of the day's first sale line that has one: the
      // article name where it holds a digit, else its amount line.
      text.add(cp(l.article->name));
      // The size just after the add is the 1-based position of the line just added, which leaves 0
      // free to mean "none yet".
      if (!tamperLine && !ret && hasDigit(l.article->name)) tamperLine = text.lines().size();
      text.add(lr("   " + std::to_string(l.qty) + " x " + money(l.article->price),
                  money(sum) + " " + kVatLetters[l.article->vat]));
      if (!tamperLine && !ret) tamperLine = text.lines().size();
      record.push_back("3;" + cp(l.article->name) + ";" + std::to_string(l.qty) + ";" +
                       money(l.article->price) + ";" + money(sum) + ";" +
                       kVatLetters[l.article->vat]);
      gross[static_cast<size_t>(l.article->vat)] += sum;
      total += sum;
      (sum > 0 ? pos : neg) += sum > 0 ? sum : -sum;
    }
    if (bottles) {
      int qty = rng.range(1, 6);
      // Ten hundredths per bottle, booked under rate A whatever was sold. With only B articles on
      // the receipt, gross[0] goes negative, and so does its VAT line.
      int64_t sum = -10LL * qty;
      text.add(cp("Záloha fľaša"));
      text.add(lr("   -" + std::to_string(qty) + " x 0,10", money(sum) + " A"));
      record.push_back("4;" + cp("Záloha fľaša") + ";-" + std::to_string(qty) + ";0,10;" +
                       money(sum) + ";A");
      gross[0] += sum;
      total += sum;
      neg -= sum;
      totals.zaporne.amount += sum;
      totals.zaporne.count += 1;
    }
    // Tested after the bottles, so they reduce the base of the discount. The 5 percent is cut, not
    // rounded: 189 gives 9. Above 100 the result is at least 5, so no zero discount is printed.
    if (discount && gross[0] > 100) {
      int64_t sum = -(gross[0] * 5 / 100);
      text.add(lr(cp("Zľava 5% A"), money(sum) + " A"));
      record.push_back("5;" + cp("Zľava") + ";5;" + money(sum) + ";A");
      gross[0] += sum;
      total += sum;
      neg -= sum;
      totals.zlavy.amount += sum;
      totals.zlavy.count += 1;
    }
    text.add(std::string(kLineWidth, '='));
    text.add(lr("SPOLU EUR", money(total)));
    int64_t paid = total;
    // Cash is rounded up to a multiple of 5,00: a total of 1234 is paid with 1500 and gives 266
    // back. If bottles outweigh the goods, say a total of -50, paid is 0 and the 50 is handed out.
    // A return skips this and shows its exact negative amount.
    if (!ret) paid = (total + 499) / 500 * 500;
    text.add(lr(cp("Hotovosť"), money(paid)));
    text.add(lr(cp("Výdavok"), money(paid - total)));
    for (int r = 0; r < 4; ++r) {
      if (!gross[static_cast<size_t>(r)]) continue;
      // VAT is rounded per receipt and these rounded values are summed, so the day's VAT can
      // differ by some hundredths from the VAT of the day's turnover. The base is printed as gross
      // minus VAT, so the two add up exactly.
      int64_t v = vatOf(gross[static_cast<size_t>(r)], vat.rate[static_cast<size_t>(r)]);
      text.add(lr(std::string(1, kVatLetters[r]) + " " + rate(vat.rate[static_cast<size_t>(r)]) +
                      "  " + cp("základ") + " " + money(gross[static_cast<size_t>(r)] - v),
                  "DPH " + money(v)));
      totals.gross[static_cast<size_t>(r)] += gross[static_cast<size_t>(r)];
      totals.vat[static_cast<size_t>(r)] += v;
      regGross[static_cast<size_t>(r)] += gross[static_cast<size_t>(r)];
    }
    record.push_back("6;SPOLU;" + money(total));
    record.push_back("7;" + cp("Hotovosť") + ";" + money(paid));
    record.push_back("9;");
    footer(c, true);
    // Returns count as receipts too. These updates come before entry so that the register image
    // already includes this document.
    totals.receipts += 1;
    if (ret) {
      totals.vratene.amount += total;
      totals.vratene.count += 1;
    }
    totals.gt1 += pos;
    totals.gt3 += neg;
    entry(record);
  }

  // Prints the day's totals without changing them, so it has to be the last document. GT1 and GT3
  // continue from earlier days, while the other figures cover this day alone.
  void closing(bool cp1250) {
    ++docNo;
    Civil c = stamp();
    heading();
    text.add(centre(cp("DENNÁ UZÁVIERKA")));
    text.add(journal::zLabelLine(z, cp1250));
    text.add(lr(cp("Dátum:"), dateText(c) + " " + timeText(c)));
    text.add(lr(cp("Počet dokladov:"), std::to_string(totals.receipts)));
    for (int r = 0; r < 4; ++r) {
      // The table decides which rates appear: a rate in use is printed even with zero turnover, an
      // unused one is left out.
      if (!vat.used[static_cast<size_t>(r)]) continue;
      std::string l(1, kVatLetters[r]);
      text.add(lr("Obrat " + l + " " + rate(vat.rate[static_cast<size_t>(r)]),
                  money(totals.gross[static_cast<size_t>(r)])));
      text.add(lr("DPH " + l, money(totals.vat[static_cast<size_t>(r)])));
    }
    auto counted = [&](const char* name, const Counted& v) {
      text.add(lr(cp(name) + " (" + std::to_string(v.count) + ")", money(v.amount)));
    };
    counted("Vrátené", totals.vratene);
    counted("Zľavy", totals.zlavy);
    counted("Záporné položky", totals.zaporne);
    counted("Neplatné doklady", totals.neplatny);
    counted("Storná", totals.storna);
    counted("Vklady", totals.cash);
    text.add(lr("GT1", money(totals.gt1)));
    text.add(lr("GT2", money(totals.gt1 - totals.gt3)));
    text.add(lr("GT3", money(totals.gt3)));
    footer(c, true);
    entry({});
  }
};

}  // namespace

std::array<std::string, 4> keyHeaderLines(const Printer& printer, int64_t created) {
  return journal::keyHeader(localTime(created), printer.uid, fingerprint(printer.key));
}

// Returns 0, or -1 when the key or its self-signature cannot be made; *p is then only partly
// filled. The identity has a random stream of its own, apart from those of the days.
int makePrinter(uint64_t seed, Printer* p, int64_t startDay) {
  Drbg rng(seed, "identity");
  p->seed = seed;
  p->dkp.clear();
  for (int i = 0; i < 16; ++i) p->dkp.push_back(static_cast<char>('0' + rng.range(0, 9)));
  char serial[16];
  snprintf(serial, sizeof serial, "%04x%08x", rng.next32() & 0xFFFF, rng.next32());
  p->uid = "mf." + p->dkp + "@" + serial + "." + kDomain;
  p->owner = kOwners[rng.range(0, static_cast<int>(std::size(kOwners)) - 1)];
  // Fiscalised on a working morning between 2010 and 2012.
  int64_t day = daysFromCivil(2010, 3, 1) + rng.range(0, 900);
  if (startDay >= 0) day = startDay;  // the draw above keeps every later one as it was
  // Noon UTC has the same calendar date in zones less than 12 hours away, so localTime yields the
  // intended day; midnight would slip to the day before west of Greenwich.
  int64_t noon = day * 86400 + 12 * 3600;
  Civil c = localTime(noon);
  p->fiscalized = fromLocal(c.year, c.month, c.day, 9, rng.range(0, 59), rng.range(0, 59));
  // The key is dated ten minutes before the fiscalisation, so it already exists when the printer
  // starts work.
  if (makeDsaKey(seed, static_cast<uint32_t>(p->fiscalized - 600), &p->key) != 0) return -1;
  Bytes sig;
  if (selfSignature(p->key, p->uid, &sig) != 0) return -1;
  // The order is that of an OpenPGP public key: key packet, user ID, then the signature that binds
  // the two.
  p->keyPackage = publicKeyPacket(p->key);
  Bytes uidPacket = userIdPacket(p->uid);
  p->keyPackage.insert(p->keyPackage.end(), uidPacket.begin(), uidPacket.end());
  p->keyPackage.insert(p->keyPackage.end(), sig.begin(), sig.end());
  // The rates change after the second closing, as they did when the law changed.
  p->vatTables = {{0, {1900, 1000, 600, 0}, {true, true, true, false}},
                  {2, {2000, 1000, 0, 0}, {true, true, false, false}}};
  return 0;
}

// Picks the last table whose closing lies before z, so the tables must be in ascending order and
// there must be at least one. With closings 0 and 2, days 1 and 2 use index 0 and day 3 is the
// first to use index 1.
int vatIndexForDay(const Printer& printer, int z) {
  int index = 0;
  for (size_t i = 0; i < printer.vatTables.size(); ++i)
    if (printer.vatTables[i].closing < z) index = static_cast<int>(i);
  return index;
}

int makeDay(const Printer& printer, int z, const DayTotals& before, const DayOptions& opt,
            Day* day) {
  // Each day draws from its own stream, such as "day/7", so the number of draws in one day does
  // not disturb another.
  Drbg rng(printer.seed, "day/" + std::to_string(z));
  day->z = z;
  day->vatIndex = vatIndexForDay(printer, z);
  DayBuilder b{printer, printer.vatTables[static_cast<size_t>(day->vatIndex)], z, rng, {}, {}};
  b.totals.gt1 = before.gt1;
  b.totals.gt3 = before.gt3;

  // Fiscalisation falls between 9 and 10 in the morning, so twelve hours later is still the same
  // date. Adding z to the day number, not to the seconds, keeps clock changes out of it; day 1 is
  // the day after the fiscalisation.
  Civil f = localTime(printer.fiscalized + 12 * 3600);
  int64_t date = daysFromCivil(f.year, f.month, f.day) + z;
  Civil d = localTime(date * 86400 + 12 * 3600);
  day->opened = fromLocal(d.year, d.month, d.day, 6, rng.range(30, 59), rng.range(0, 59));
  b.clock = day->opened;

  const Owner& o = printer.owner;
  const std::string owner[] = {cp(o.name), cp(o.address), cp(o.ico)};
  const std::string further[] = {cp(o.ada1), cp(o.ada2)};
  b.text.identity(o.tia, owner, further);

  b.startOfDay();
  b.deposit();
  int receipts = rng.range(3, 6);
  for (int i = 0; i < receipts; ++i) b.receipt(false);
  // Even days have one return, after the sales and before the closing.
  if (z % 2 == 0) b.receipt(true);
  b.closing(opt.zLabelCp1250);
  day->closed = b.clock + rng.range(5, 50);

  // Added before the signature is made, so the key trailer is part of the signed text.
  b.text.keyTrailer(printer.dkp, printer.keyPackage);

  Bytes sig;
  if (textSignature(printer.key, b.text.canonical(), static_cast<uint32_t>(day->closed), &sig) != 0)
    return -1;
  day->sigHash = armorChecksum(sig);
  day->sigCrc = crc24(CRC24_INIT, sig.data(), sig.size());

  // A copy, taken after signing: the tamper option alters only what goes into the file, while the
  // signature still belongs to the text in b.text.
  std::vector<std::string> lines = b.text.lines();
  if (opt.tamper && b.tamperLine) {
    // One digit of an amount, so the printed total no longer matches the signed one.
    std::string& l = lines[b.tamperLine - 1];
    // Searches from the right, so the last digit of the line is the one changed.
    for (size_t i = l.size(); i-- > 0;)
      if (l[i] >= '0' && l[i] <= '9') {
        // The new digit differs from the old one and is not 0: 0 becomes 1, 8 becomes 9 and 9
        // becomes 1.
        l[i] = l[i] == '9' ? '1' : static_cast<char>(l[i] + 1);
        break;
      }
    // Both numbers are 1-based, hence the -1: position 1 in the signed text is file line
    // kSignedTextFirstLine.
    day->tamperedLine = static_cast<int>(journal::kSignedTextFirstLine - 1 + b.tamperLine);
  }
  day->journal = journal::joinLines(journal::journalLines(
      keyHeaderLines(printer, day->opened), lines,
      journal::armorLines(sig, journal::kJournalArmorWidth), localTime(day->closed)));
  day->fileName = journal::journalFileName(printer.dkp, z);
  day->totals = b.totals;
  return 0;
}

}  // namespace kuv
