/*
 * Writes a simulated printer's data directory from a set of options. makePrinterDir() makes the
 * printer and then its days one after another, each starting from the totals of the day before,
 * and writes each journal as it goes. The finished days then feed epromImage(), which lays out the
 * fiscal memory cell by cell, and the logs. Files get the times of the events they record, not the
 * time of the run, so the time zone is set before anything else.
 */
#include "gateway/printerfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "codec/cell.h"
#include "codec/cellio.h"
#include "codec/codepage.h"
#include "codec/money.h"
#include "gateway/civiltime.h"
#include "journal/filename.h"
#include "journal/writer.h"

namespace kuv {
namespace {

template <size_t N>
void setText(char (&field)[N], const std::string& s) {
  // Longer text is cut to N - 1 bytes and the rest is zeroed, so the field always ends in a NUL.
  memset(field, 0, N);
  memcpy(field, s.data(), std::min(s.size(), N - 1));
}

void putMl(unsigned char* dst, int64_t cents) {
  // A double holds whole cents exactly up to 2^53.
  d2ml(static_cast<double>(cents), dst);
}

void putCounted(pcounter_t* p, const Counted& c) {
  putMl(p->amount, c.amount);
  putWord(p->count, static_cast<unsigned>(c.count));
}

void setRate(vatentry_t* e, int rate, bool used, char letter) {
  setBits(&e->flags, VAT_USED, used);
  setBits(&e->flags, VAT_FREE, !used);
  i2bcd(rate, e->key, 2);
  setText(e->name, std::string("DPH ") + letter);
}

// The fiscal memory as bytes, filled through one reusable cell. next() blanks and returns the same
// buffer each time, so a cell must be stored with append() or put() before the next is begun; an
// older pointer then shows the new cell. append() takes the next record, while put() writes at a
// given address and leaves the record count alone.
class Image {
 public:
  Image() : bytes_(static_cast<size_t>(CELL_COUNT) * CELL_SIZE, 0xFF) {}
  // Cells are made blank (0x00 body) before use; unused cells stay erased (0xFF).
  cell_t* next(int type, int64_t when) {
    current_ = cell_t{};
    makeCellHdr(&current_, type, static_cast<time_t>(when));
    return &current_;
  }
  void put(int addr) {
    // writeCell() works on a FILE. Mode r+ keeps the cells already there, and fclose() flushes the
    // new one into bytes_.
    FILE* fp = fmemopen(bytes_.data(), bytes_.size(), "r+b");
    if (fp) {
      writeCell(fp, addr, &current_);
      fclose(fp);
    }
  }
  int append() {
    put(record_);
    return record_++;
  }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  cell_t current_{};
  int record_ = 0;
};

int writeFile(const std::string& path, const std::string& data, mode_t mode, std::string* error) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = path + ": " + strerror(errno);
    return 1;
  }
  // The mode given to open() is cut by the umask and ignored for an existing file. Setting it
  // here, before the first write, means the private key never lands in a file with wider rights.
  bool ok = fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    // write() may take just a part, so the loop goes on from done.
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // Some write errors show up as late as close().
  if (close(fd) != 0) ok = false;
  if (!ok) *error = path + ": " + strerror(errno);
  return ok ? 0 : 1;
}

void setTime(const std::string& path, int64_t when) {
  // Access and modification time are set alike. This has to follow the last write, which would
  // move the time again.
  timespec ts[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Entry 0 of the journal: the public key as the key export shows it.
std::string keyEntry(const Printer& p) {
  return crlf(journal::keyEntry(localTime(p.key.created), p.uid, fingerprint(p.key), p.keyPackage,
                                journal::kJournalArmorWidth));
}

std::string cp852(std::string_view s) {
  return utf8ToCodePage(s, CodePage::cp852);
}

}  // namespace

// Changes TZ for the whole process. Summer time runs from the last Sunday in March to the last
// Sunday in October.
void usePrinterTimeZone() {
  // POSIX rule string: needs no time zone database on the machine.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
}

// Returns the whole memory: the set-up cells at rising offsets from p.fiscalized, then each day's
// report with the cells that follow it, and the key package at its own fixed place. The days must
// come in the order they were closed, since records are appended as they are met.
std::vector<unsigned char> epromImage(const Printer& p, const std::vector<Day>& days) {
  Image img;
  cell_t* c = img.next(CT_FISCALID, p.fiscalized);
  fiscalid_sk_t& f = c->fiscalid_sk;
  f.common.number = 1;
  f.common.version = 3;
  memcpy(f.common.signature, "TVX09F", 6);
  setText(f.common.country, "SK");
  putDword(f.flashCrc, 0x5A17C3E1);
  setText(f.fiscalID, p.dkp);
  setText(f.taxID, p.owner.tia);
  setText(f.taxID2, "SK" + p.owner.tia);
  setText(f.currency, "EUR");
  img.append();

  c = img.next(CT_EJID, p.fiscalized + 5);
  setText(c->ejid.signature, "TVXEJ16");
  // Takes the 12 characters after the '@'. Without an '@', npos + 1 wraps to 0 and the first 12
  // characters of uid are used.
  std::string serial = p.uid.substr(p.uid.find('@') + 1, 12);
  setText(c->ejid.serialnum, serial);
  setText(c->ejid.fiscalID, p.dkp);
  img.append();

  c = img.next(CT_CUSTID, p.fiscalized + 20);
  putWord(c->custid.number, 1);
  const std::string lines[3] = {p.owner.name, p.owner.address, p.owner.ico};
  for (int i = 0; i < 3; ++i) {
    // Converting before setText() cuts means a cut cannot split a letter, as code page 852 has one
    // byte for each.
    setText(c->custid.line[i].text, cp852(lines[i]));
    setBits(&c->custid.line[i].format, CUST_CENTER, true);
    setBits(&c->custid.line[i].format, CUST_DBL0, i == 0);
  }
  img.append();

  auto vatCell = [&](const VatTable& t, int64_t when) {
    cell_t* v = img.next(CT_VAT, when);
    putWord(v->vat.zreport, static_cast<unsigned>(t.closing));
    for (int r = 0; r < 4; ++r)
      setRate(&v->vat.table[r], t.rate[static_cast<size_t>(r)], t.used[static_cast<size_t>(r)],
              "ABCD"[r]);
    img.append();
  };
  // The first table stands before any report; later ones are appended by the day loop.
  vatCell(p.vatTables[0], p.fiscalized + 40);

  c = img.next(CT_CLEAR, p.fiscalized + 60);
  putWord(c->clear.number, 1);
  c->clear.type = 1;
  putDword(c->clear.flashCrc, 0x5A17C3E1);
  img.append();

  int events = 0;
  auto eventCell = [&](int type, int64_t when) {
    cell_t* e = img.next(CT_EVENT, when);
    // Numbers start at 1 and the counters grow with them: the second event has number 2,
    // lineCounter 2400 and cutCounter 80.
    putWord(e->event.number, static_cast<unsigned>(++events));
    putDword(e->event.eventType, static_cast<uint32_t>(type));
    putDword(e->event.limits.lastWarn, static_cast<uint32_t>(when));
    putDword(e->event.limits.days, 365);
    putDword(e->event.limits.lines, 500000);
    putDword(e->event.limits.lineCounter, static_cast<uint32_t>(1200 * events));
    putDword(e->event.limits.cuts, 20000);
    putDword(e->event.limits.cutCounter, static_cast<uint32_t>(40 * events));
    putDword(e->event.limits.flags, WF_DAYS | WF_LINES);
    img.append();
  };
  eventCell(EVT_Warning, p.fiscalized + 90);

  for (const Day& d : days) {
    c = img.next(CT_ZREPORT, d.closed);
    zreport_sk_t& z = c->zreport;
    putWord(z.number, static_cast<unsigned>(d.z));
    z.vatTableIndex = static_cast<unsigned char>(d.vatIndex);
    putWord(z.receipts, static_cast<unsigned>(d.totals.receipts));
    putMl(z.GT1, d.totals.gt1);
    putMl(z.GT3, d.totals.gt3);
    for (int r = 0; r < 4; ++r) {
      putMl(z.vatGross[r], d.totals.gross[static_cast<size_t>(r)]);
      putMl(z.vatValue[r], d.totals.vat[static_cast<size_t>(r)]);
    }
    putCounted(&z.vratene, d.totals.vratene);
    putCounted(&z.zlavy, d.totals.zlavy);
    putCounted(&z.zaporne, d.totals.zaporne);
    putCounted(&z.neplatny, d.totals.neplatny);
    putCounted(&z.storna, d.totals.storna);
    putCounted(&z.cash, d.totals.cash);
    Civil cd = localTime(d.closed);
    pdateEncode(cd.day, cd.month, cd.year - 2000, z.zdate);
    // The low 24 bits, high byte first: 0x123456 is stored as 12 34 56.
    z.sigHash[0] = static_cast<unsigned char>(d.sigCrc >> 16);
    z.sigHash[1] = static_cast<unsigned char>(d.sigCrc >> 8);
    z.sigHash[2] = static_cast<unsigned char>(d.sigCrc);
    img.append();
    // A changed table goes right behind the report whose number is its closing. z refers to the
    // shared cell buffer, so the report must be appended before this.
    for (size_t t = 1; t < p.vatTables.size(); ++t)
      if (p.vatTables[t].closing == d.z) vatCell(p.vatTables[t], d.closed + 120);
    // Days 3, 7, 11 and so on get a power-off event, timed after a possible VAT cell.
    if (d.z % 4 == 3) eventCell(EVT_PrinterOff, d.closed + 600);
  }

  // The key package: pieces of at most 110 bytes, numbered from 1.
  const Bytes& pkg = p.keyPackage;
  // Rounds up: 250 bytes give (250 + 109) / 110 = 3 pieces of 110, 110 and 30 bytes. An empty
  // package gives none.
  int count = static_cast<int>((pkg.size() + PUBKEY_DATA_SIZE - 1) / PUBKEY_DATA_SIZE);
  for (int i = 0; i < count && i < 8; ++i) {
    c = img.next(CT_EJPK, p.key.created);
    size_t at = static_cast<size_t>(i) * PUBKEY_DATA_SIZE;
    size_t len = std::min<size_t>(PUBKEY_DATA_SIZE, pkg.size() - at);
    c->pubkey.number = static_cast<unsigned char>(i + 1);
    c->pubkey.count = static_cast<unsigned char>(count);
    putWord(c->pubkey.length, static_cast<unsigned>(len));
    memcpy(c->pubkey.data, pkg.data() + at, len);
    // The address does not depend on how many records came before, so more days leave the key
    // cells where they are.
    img.put(CELL_KEY_FIRST + i);
  }
  return img.bytes();
}

// Returns 0, or 1 with a message in *error. A failure after the directories are made leaves what
// was written until then.
int makePrinterDir(const std::string& dir, const MakeOptions& opt, Printer* p, std::string* error) {
  namespace fs = std::filesystem;
  usePrinterTimeZone();
  if (makePrinter(opt.seed, p, opt.startDay) != 0) {
    *error = "key generation failed";
    return 1;
  }
  // epromImage() stores at most 8 key cells, so a larger package is refused before anything is
  // written.
  if (p->keyPackage.size() > 8 * PUBKEY_DATA_SIZE) {
    *error = "key package too large";
    return 1;
  }
  std::error_code ec;
  for (const char* sub : {"", "ej", "fs", "fs/log", "fs/cfg", "fs/empty"}) {
    fs::create_directories(fs::path(dir) / sub, ec);
    if (ec) {
      *error = dir + "/" + sub + ": " + ec.message();
      return 1;
    }
  }
  // A directory made before may hold more days or another printer: start its journal afresh.
  for (const auto& e : fs::directory_iterator(fs::path(dir) / "ej", ec)) {
    std::string ext = e.path().extension().string();
    // Other files in ej stay, and so do subdirectories.
    if (e.is_regular_file(ec) && (ext == ".ej" || ext == ".asc")) fs::remove(e.path(), ec);
  }
  std::vector<Day> days;
  DayTotals running;
  for (int z = 1; z <= opt.days; ++z) {
    // Days count from 1, so an option of 0 matches no day.
    DayOptions dopt{opt.tamper == z, opt.zLabelCp1250 == z};
    Day d;
    if (makeDay(*p, z, running, dopt, &d) != 0) {
      *error = "signing failed";
      return 1;
    }
    // Must come before d is moved into days below.
    running = d.totals;
    std::string path = dir + "/ej/" + d.fileName;
    if (writeFile(path, d.journal, 0644, error)) return 1;
    setTime(path, d.closed);
    days.push_back(std::move(d));
  }
  std::string keyPath = dir + "/ej/" + journal::keyEntryFileName(p->dkp);
  if (writeFile(keyPath, keyEntry(*p), 0644, error)) return 1;
  setTime(keyPath, p->key.created);
  auto image = epromImage(*p, days);
  if (writeFile(dir + "/eprom.bin", std::string(image.begin(), image.end()), 0644, error)) return 1;
  // This file holds the private number x, hence the owner-only mode.
  if (writeFile(dir + "/printer.key", keyFileText(p->key), 0600, error)) return 1;

  // The printer's own file system: logs and settings as the file commands list them.
  std::vector<std::string> log;
  for (const Day& d : days)
    log.push_back(stampText(localTime(d.closed)) + cp852(" Denná uzávierka ") +
                  std::to_string(d.z) + " " + d.sigHash);
  std::vector<std::string> events = {
      stampText(localTime(p->fiscalized)) + " FISKALIZACIA " + p->dkp,
      stampText(localTime(p->fiscalized + 60)) + " RAM CLEAR"};
  std::vector<std::string> header = {cp852(p->owner.name), cp852(p->owner.address),
                                     cp852(p->owner.ico), cp852(p->owner.ada1),
                                     cp852(p->owner.ada2)};
  std::string vat;
  for (const auto& t : p->vatTables) {
    char buf[80];
    // A closing of 12 prints as Z0012. Even five ints of full width fit in the 80 bytes.
    snprintf(buf, sizeof buf, "Z%04d A=%d B=%d C=%d D=%d\r\n", t.closing, t.rate[0], t.rate[1],
             t.rate[2], t.rate[3]);
    vat += buf;
  }
  // A printer without days has no last closing, so its files get the time of fiscalization.
  int64_t last = days.empty() ? p->fiscalized : days.back().closed;
  const std::pair<std::string, std::string> files[] = {
      {"fs/log/day.txt", crlf(log)},
      {"fs/log/events.txt", crlf(events)},
      {"fs/cfg/header.txt", crlf(header)},
      {"fs/cfg/vat.txt", vat},
  };
  for (const auto& [name, data] : files) {
    if (writeFile(dir + "/" + name, data, 0644, error)) return 1;
    setTime(dir + "/" + name, last);
  }
  // Creating files updates a directory's own time, so the directories come last.
  for (const char* sub : {"fs/log", "fs/cfg", "fs/empty", "fs"}) setTime(dir + "/" + sub, last);
  return 0;
}

}  // namespace kuv
