// Assembly of the key package, its fingerprint lines and the armored block.
#include "eprom/fiscalkey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eprom/tests/fixture.h"

namespace {

using fixture::Image;
using fixture::pieces;
using fixture::TempDir;

constexpr uint32_t kJanuary2009 = 1232020800;  // 2009-01-15 12:00:00 UTC
constexpr uint32_t kJuly2025 = 1751710500;     // 2025-07-05 10:15:00 UTC

// A package whose bytes are a simple pattern, with a key packet of bodyLen bytes and a
// user ID packet right after it.
std::vector<unsigned char> package(size_t total, size_t bodyLen, uint32_t created,
                                   const std::string& uid) {
  // The caller must give total >= bodyLen + 5 + uid.size() and a uid below 256 bytes, because its
  // length is stored in one byte. With bodyLen 100 the key packet takes bytes 0 to 102, the user
  // ID tag is byte 103, its length byte 104 and its text starts at 105.
  std::vector<unsigned char> p(total);
  // The step 7 is odd, so the pattern repeats only after 256 bytes, and a lost or swapped piece
  // changes the armored text.
  for (size_t i = 0; i < total; ++i) p[i] = static_cast<unsigned char>(i * 7 + 3);
  p[0] = 0x99;
  // High byte first: 100 is stored as 00 64.
  p[1] = static_cast<unsigned char>(bodyLen >> 8);
  p[2] = static_cast<unsigned char>(bodyLen);
  p[3] = 4;
  // Also high byte first, with shifts of 24, 16, 8 and 0 bits; the January time becomes 49 6F 25
  // 40.
  for (int k = 0; k < 4; ++k) p[4 + k] = static_cast<unsigned char>(created >> (24 - 8 * k));
  p[bodyLen + 3] = 0xB4;
  p[bodyLen + 4] = static_cast<unsigned char>(uid.size());
  std::copy(uid.begin(), uid.end(), p.begin() + static_cast<long>(bodyLen) + 5);
  return p;
}

// Sets the process time zone for one scope and puts the former state back at its end. Needed
// because the "Created:" line shows local time, and a zone left behind would leak into later
// tests.
struct TzGuard {
  std::string saved;
  bool had;
  explicit TzGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    // Remembers whether TZ existed at all, since an unset TZ and an empty one are different states
    // for the destructor to restore.
    had = old != nullptr;
    // Copied before setenv, which may invalidate the string that getenv returned.
    if (had) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

struct Dump {
  int status;
  std::string out;
};

// Runs dumpkey on the image written to path and catches its output in memory. The file at path is
// overwritten, so one name can serve several calls in a row.
Dump dump(const Image& img, int format, const std::string& path) {
  img.write(path);
  FILE* fp = std::fopen(path.c_str(), "rb");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  Dump d;
  d.status = dumpkey(fp, format, out);
  // Must come before buf and len are used: a memory stream settles both only on flush or close.
  // The buffer then belongs to this function, which frees it after the copy.
  std::fclose(out);
  std::fclose(fp);
  d.out.assign(buf, len);
  std::free(buf);
  return d;
}

// The sizes in parts must add up to the package, each at most 110, the room in one cell: 260 bytes
// go in as 110, 110 and 40.
Image withKey(const std::vector<unsigned char>& pkg, const std::vector<size_t>& parts) {
  Image img;
  img.set(0, fixture::fiscalCell("1234567890123456"));
  img.key(pkg, parts);
  return img;
}

TEST(KeyExport, ThreePiecesGiveTenFullLinesAndOneOf28) {
  TzGuard tz("Europe/Bratislava");
  TempDir dir;
  // 260 bytes are 86 groups of three and two bytes over, so base64 gives 87 * 4 = 348 characters:
  // ten lines of 32 and one of 28 ending in "=". The cuts at 110 and 220 fall inside a line of 24
  // bytes, so a break in the encoding at a piece boundary would show.
  auto pkg = package(260, 100, kJanuary2009, "Test <t@example.invalid>");
  Dump d = dump(withKey(pkg, {110, 110, 40}), KF_ARMORED, dir / "img");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out,
            "Created: 2009.01.15 13:00:00 CET\n"
            "UID: Test <t@example.invalid>\n"
            "Key: EC1A 6651 0A5F 159F 7BB0\n"
            "     D768 EB50 28FD 0E9F A9D6\n"
            "\n"
            "-----BEGIN PGP PUBLIC KEY BLOCK-----\n"
            "\n"
            "mQBkBElvJUA7QklQV15lbHN6gYiPlp2k\n"
            "q7K5wMfO1dzj6vH4/wYNFBsiKTA3PkVM\n"
            "U1phaG92fYSLkpmgp661vMPK0djf5u30\n"
            "+wIJEBceJSwzOkFIT1ZdZGtyeYCHjpWc\n"
            "o6qxuL/GzbQYVGVzdCA8dEBleGFtcGxl\n"
            "LmludmFsaWQ+ipGYn6attLvCydDX3uXs\n"
            "8/oBCA8WHSQrMjlAR05VXGNqcXh/ho2U\n"
            "m6KpsLe+xczT2uHo7/b9BAsSGSAnLjU8\n"
            "Q0pRWF9mbXR7gomQl56lrLO6wcjP1t3k\n"
            "6/L5AAcOFRwjKjE4P0ZNVFtiaXB3foWM\n"
            "k5qhqK+2vcTL0tng5+71/AMKERg=\n"
            "=2f7I\n"
            "-----END PGP PUBLIC KEY BLOCK-----\n");

  d = dump(withKey(pkg, {110, 110, 40}), KF_KEYID, dir / "img");
  EXPECT_EQ(d.status, 0);
  // The key ID is the last eight bytes of the fingerprint, the final four groups of the "Key:"
  // lines above.
  EXPECT_EQ(d.out, "KEYID:EB5028FD0E9FA9D6\n");
  // Neither format 1 nor 2: assembled, printed nothing.
  d = dump(withKey(pkg, {110, 110, 40}), 3, dir / "img");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out, "");
}

TEST(KeyExport, PieceBoundariesDoNotChangeTheBlock) {
  TempDir dir;
  auto pkg = package(240, 60, kJanuary2009, "Multiple of 24");
  // 240 bytes encode to 320 characters: ten full lines, the checksum line right after.
  Dump one = dump(withKey(pkg, {110, 110, 20}), KF_ARMORED, dir / "a");
  ASSERT_EQ(one.status, 0);
  size_t begin = one.out.find("-----BEGIN");
  std::string block = one.out.substr(begin);
  std::vector<std::string> lines;
  std::istringstream in(block);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // BEGIN line and blank line, ten data lines, then checksum and END line. The data therefore sits
  // at indexes 2 to 11 and the checksum at 12.
  ASSERT_EQ(lines.size(), 2u + 10 + 2);
  for (size_t i = 2; i < 12; ++i) EXPECT_EQ(lines[i].size(), 32u) << i;
  EXPECT_EQ(lines[12][0], '=');
  EXPECT_EQ(lines[12].size(), 5u);

  // The same bytes cut into other pieces, including an empty one, export identically.
  Dump other = dump(withKey(pkg, {100, 0, 110, 30}), KF_ARMORED, dir / "b");
  EXPECT_EQ(other.out, one.out);
}

TEST(KeyExport, OnePieceReadsOnlyCell4080) {
  TempDir dir;
  auto pkg = package(90, 50, kJanuary2009, "Solo");
  Image img = withKey(pkg, {90});
  // A following cell that would be damaged if it were read.
  cell_t junk{};
  // 65535 is far above the 110 bytes a piece can hold, so reading this cell would turn the status
  // to 1.
  putWord(junk.pubkey.length, 0xFFFF);
  img.set(CELL_KEY_FIRST + 1, junk);
  Dump d = dump(img, KF_KEYID, dir / "img");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out.rfind("KEYID:", 0), 0u) << d.out;

  // Without a last piece all eight cells are taken.
  Image eight;
  eight.set(0, fixture::fiscalCell("1"));
  eight.key(package(880, 50, kJanuary2009, "All"), pieces(880));
  // Count 9 lies beyond the eight cells, so no piece is marked as the last and the assembly has to
  // stop at the end of the area.
  for (size_t a = CELL_KEY_FIRST; a <= CELL_KEY_LAST; ++a) eight.cells[a].pubkey.count = 9;
  eight.write(dir / "eight");
  FILE* fp = std::fopen((dir / "eight").c_str(), "rb");
  unsigned char buf[KEY_PACKAGE_SIZE];
  size_t len = 0;
  char msg[128];
  EXPECT_EQ(assembleKey(fp, buf, &len, msg, sizeof msg), 0);
  // Eight full pieces of 110 bytes, which still fit the 1024 bytes of buf.
  EXPECT_EQ(len, 880u);
  std::fclose(fp);
}

TEST(KeyExport, FingerprintCoversOnlyTheKeyPacket) {
  TempDir dir;
  auto a = package(200, 80, kJanuary2009, "First owner");
  // Both names have 11 characters, so the packages differ in the user ID text but not in its
  // length byte. The key packet, bytes 0 to 82, is identical.
  auto b = package(200, 80, kJanuary2009, "Other owner");
  b[190] ^= 0xFF;  // a later packet changes as well
  Dump da = dump(withKey(a, pieces(200)), KF_ARMORED, dir / "a");
  Dump db = dump(withKey(b, pieces(200)), KF_ARMORED, dir / "b");
  // Fifty characters hold the first fingerprint line and three groups of the second, 16 of the 20
  // bytes. The KEYID comparison at the end covers the last eight, so together they check the whole
  // fingerprint.
  auto keyLines = [](const std::string& s) { return s.substr(s.find("Key:"), 50); };
  EXPECT_EQ(keyLines(da.out), keyLines(db.out));
  // Shows that the changes did reach the export, without which the equal fingerprints would prove
  // nothing.
  EXPECT_NE(da.out.substr(da.out.find("-----BEGIN")), db.out.substr(db.out.find("-----BEGIN")));
  EXPECT_EQ(dump(withKey(a, pieces(200)), KF_KEYID, dir / "a").out,
            dump(withKey(b, pieces(200)), KF_KEYID, dir / "b").out);
}

TEST(KeyExport, DaylightSavingLabelFollowsLocalTime) {
  struct Row {
    const char* tz;
    uint32_t created;
    const char* line;
  } rows[] = {
      {"Europe/Bratislava", kJuly2025, "Created: 2025.07.05 12:15:00 CEST\n"},
      {"Europe/Bratislava", kJanuary2009, "Created: 2009.01.15 13:00:00 CET\n"},
      // Any zone without daylight saving is labelled CET, whatever its offset.
      {"UTC", kJuly2025, "Created: 2025.07.05 10:15:00 CET\n"},
      {"America/New_York", kJuly2025, "Created: 2025.07.05 06:15:00 CEST\n"},
  };
  TempDir dir;
  for (const Row& r : rows) {
    // Made anew for each row and alive during dump. July 10:15 UTC becomes 12:15 in Bratislava and
    // 06:15 in New York, both labelled CEST because daylight saving is in force there.
    TzGuard tz(r.tz);
    Dump d = dump(withKey(package(100, 40, r.created, "x"), {100}), KF_ARMORED, dir / "img");
    EXPECT_EQ(d.out.substr(0, d.out.find('\n') + 1), r.line) << r.tz;
  }
}

TEST(KeyExport, DamagedPackagesAreRefusedWithOneLine) {
  // Each row damages a sound package of 200 bytes whose key packet has an 80-byte body. Setting
  // data[1] to 3, for example, turns the packet length 0x0050 into 0x0350, or 848, which cannot
  // fit. The format selects how far dumpkey must get: the user ID rows need KF_ARMORED.
  struct Row {
    const char* name;
    std::function<void(Image*)> damage;
    int format;
    const char* message;
  } rows[] = {
      {"image ends before the key area", [](Image* i) { i->cells.resize(CELL_KEY_FIRST); },
       KF_KEYID, "Cannot read key package cell 4080\n"},
      {"image ends inside the key area", [](Image* i) { i->cells.resize(CELL_KEY_FIRST + 1); },
       KF_ARMORED, "Cannot read key package cell 4081\n"},
      {"piece longer than its field",
       [](Image* i) { putWord(i->cells[CELL_KEY_FIRST + 1].pubkey.length, 111); }, KF_KEYID,
       "Damaged key package: cell 4081 holds 111 bytes\n"},
      {"key packet longer than the package",
       [](Image* i) { i->cells[CELL_KEY_FIRST].pubkey.data[1] = 0x03; }, KF_KEYID,
       "Damaged key package: key packet does not fit its 200 bytes\n"},
      {"package shorter than a packet header",
       [](Image* i) {
         // Two bytes stop short of the three-byte packet header, so the length cannot even be
         // read.
         i->key({0x99, 0x00}, {2});
         i->cells.resize(CELL_KEY_FIRST + 1);
       },
       KF_KEYID, "Damaged key package: key packet does not fit its 2 bytes\n"},
      {"user ID longer than the package",
       [](Image* i) { i->cells[CELL_KEY_FIRST].pubkey.data[84] = 200; }, KF_ARMORED,
       "Damaged key package: no user ID packet after the key\n"},
      {"key packet ends the package",
       [](Image* i) {
         // 3 + 107 = 110: the key packet fills the package exactly and is valid, but nothing is
         // left for a user ID.
         i->cells[CELL_KEY_FIRST].pubkey.data[2] = 107;
         putWord(i->cells[CELL_KEY_FIRST].pubkey.length, 110);
         // Makes the first piece the last one, so the package ends at 110 bytes.
         i->cells[CELL_KEY_FIRST].pubkey.count = 1;
         i->cells.resize(CELL_KEY_FIRST + 1);
       },
       KF_ARMORED, "Damaged key package: no user ID packet after the key\n"},
  };
  TempDir dir;
  for (const Row& r : rows) {
    // Built afresh for each row, so that damage does not add up.
    Image img = withKey(package(200, 80, kJanuary2009, "Owner"), pieces(200));
    r.damage(&img);
    Dump d = dump(img, r.format, dir / "img");
    EXPECT_EQ(d.status, 1) << r.name;
    EXPECT_EQ(d.out, r.message) << r.name;
  }
  // The key ID needs no user ID: the same package still gives it.
  Image img = withKey(package(200, 80, kJanuary2009, "Owner"), pieces(200));
  // Byte 84 is the user ID's length; its text would run from 85 to 285 in a package of 200.
  img.cells[CELL_KEY_FIRST].pubkey.data[84] = 200;
  EXPECT_EQ(dump(img, KF_KEYID, dir / "img").status, 0);
}

// Random key areas straight from memory: whatever the cells hold, the export either
// prints the whole shape or one line naming the damage, and never reads out of bounds.
TEST(KeyExport, RandomKeyAreasNeverOverrun) {
  // Reaches just to the end of cell 4087. Cells before the key area stay zero, as dumpkey is
  // called directly, without the check of cell 0.
  std::vector<unsigned char> image((CELL_KEY_LAST + 1) * static_cast<size_t>(CELL_SIZE));
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 gen(2009);
  for (int round = 0; round < 3000; ++round) {
    for (size_t at = CELL_KEY_FIRST * static_cast<size_t>(CELL_SIZE); at < image.size(); ++at)
      image[at] = static_cast<unsigned char>(gen());
    for (int k = 0; k < 8; ++k) {
      unsigned char* cell = &image[(CELL_KEY_FIRST + k) * static_cast<size_t>(CELL_SIZE)];
      cell[8] = static_cast<unsigned char>(gen() % 4);     // number
      cell[9] = static_cast<unsigned char>(gen() % 4);     // count
      // Values run from 0 to 119; 111 and up exceed the field and must be refused.
      cell[10] = static_cast<unsigned char>(gen() % 120);  // length, sometimes too long
      cell[11] = 0;
      // Set in all eight cells because an empty first piece lets a later one begin the package.
      cell[12] = 0x99;
      cell[13] = 0;  // keeps L small enough to fit now and then
    }
    // Every fifth round cuts off up to 299 bytes, two whole cells and 43 bytes, so the image can
    // end between cells or inside one.
    size_t keep = round % 5 == 0 ? image.size() - gen() % 300 : image.size();
    for (int format : {KF_ARMORED, KF_KEYID}) {
      // Opened again for each format, so both runs start at the beginning of the same bytes.
      FILE* fp = fmemopen(image.data(), keep, "rb");
      char* buf = nullptr;
      size_t len = 0;
      FILE* out = open_memstream(&buf, &len);
      int status = dumpkey(fp, format, out);
      std::fclose(out);
      std::fclose(fp);
      std::string text(buf, len);
      std::free(buf);
      if (status == 0) {
        EXPECT_EQ(text.rfind(format == KF_KEYID ? "KEYID:" : "Created: ", 0), 0u) << text;
        if (format == KF_ARMORED) {
          EXPECT_NE(text.find("\n-----END PGP PUBLIC KEY BLOCK-----\n"), std::string::npos);
        }
      } else {
        EXPECT_EQ(status, 1);
        // Exactly one newline means that no partial export came out before the damage was found.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      }
    }
  }
}

}  // namespace
