// The fiscal memory as the audit reads it: identity, owner, closings and key in one walk.
#include "eprom/fiscalmemory.h"

#include <gtest/gtest.h>

#include <functional>

#include "eprom/tests/fixture.h"

namespace {

using fixture::Image;
using fixture::TempDir;

// The key packet is bytes 0 to 62, three of header and 60 of body, so the user ID tag falls on 63,
// its length on 64 and its text on 65. That leaves room for a uid of at most 85 bytes.
std::vector<unsigned char> keyPackage(const std::string& uid) {
  std::vector<unsigned char> p(150, 0x5A);
  p[0] = 0x99;
  p[1] = 0;
  p[2] = 60;  // key packet body
  p[3] = 4;
  p[63] = 0xB4;
  p[64] = static_cast<unsigned char>(uid.size());
  std::copy(uid.begin(), uid.end(), p.begin() + 65);
  return p;
}

cell_t ownerCell(const char* name) {
  cell_t c{};
  fixture::stamp(&c, CT_CUSTID, 2009, 6, 1, 9, 31, 0);
  fixture::setText(c.custid.line[0].text, name);
  fixture::setText(c.custid.line[1].text, "Hlavna 1");
  // Fills the field to its last byte, so the reader has to stop at the field's size rather than at
  // a terminator.
  fixture::setText(c.custid.line[2].text, std::string(38, 'x').c_str());  // no NUL
  return c;
}

// Mixes owner cells with closings and has a gap and a repeated number, so a reader that sorts,
// merges or fills in closings fails the test.
Image printer() {
  Image img;
  img.set(0, fixture::fiscalCell("1234567890123456"));
  img.set(1, ownerCell("Old owner"));
  img.set(2, fixture::zCell(1, 2));
  img.set(3, ownerCell("Potraviny"));  // the last owner cell counts
  img.set(4, fixture::zCell(2, 3));
  img.set(5, fixture::zCell(4, 5));  // 3 is not in memory
  img.set(6, fixture::zCell(4, 6));
  img.key(keyPackage("mf.1234567890123456@0a1b.example.sk"), {110, 40});
  return img;
}

int read(const Image& img, const TempDir& dir, fiscalmemory_t* fm, std::string* msg) {
  img.write(dir / "eprom.bin");
  FILE* f = std::fopen((dir / "eprom.bin").c_str(), "rb");
  // Zeroed, so *msg is an empty string when the call writes no message.
  char text[128] = {};
  int rc = readFiscalMemory(f, fm, text, sizeof text);
  std::fclose(f);
  *msg = text;
  return rc;
}

TEST(FiscalMemory, IdentityOwnerClosingsAndKeyInOneWalk) {
  TempDir dir;
  fiscalmemory_t fm;
  std::string msg;
  ASSERT_EQ(read(printer(), dir, &fm, &msg), 0) << msg;
  EXPECT_EQ(fm.dkp, "1234567890123456");
  EXPECT_EQ(fm.taxId, "2020123456");
  EXPECT_EQ(fm.owner[0], "Potraviny");
  EXPECT_EQ(fm.owner[2], std::string(38, 'x'));
  ASSERT_EQ(fm.closings.size(), 4u);
  const unsigned numbers[] = {1, 2, 4, 4};
  // Cell 3 is missing here because it holds an owner; addresses count all cells, not just
  // closings.
  const long cells[] = {2, 4, 5, 6};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fm.closings[i].number, numbers[i]);
    EXPECT_EQ(fm.closings[i].cell, cells[i]);
  }
  // Index 1 is the closing in cell 4, made with number 2 and day 3.
  EXPECT_EQ(fm.closings[1].day, 3);
  EXPECT_EQ(fm.closings[1].month, 6);
  EXPECT_EQ(fm.closings[1].year, 2009);
  EXPECT_STREQ(fm.closings[1].sigHash, "=AqvN");  // bytes 02 AB CD
  EXPECT_STREQ(fm.closings[1].stamp, "03.06.2009;23:59:58");
  EXPECT_EQ(fm.uid, "mf.1234567890123456@0a1b.example.sk");
  EXPECT_EQ(fm.keyLength, 150u);
  unsigned char fp[KEY_FINGERPRINT_SIZE];
  // Computed again from the returned package, which ties the stored fingerprint to the very bytes
  // handed out with it.
  ASSERT_EQ(keyFingerprint(fm.keyPackage, fm.keyLength, fp), 0);
  EXPECT_EQ(std::memcmp(fp, fm.fingerprint, sizeof fp), 0);
}

TEST(FiscalMemory, ImagesNoAuditCanRestOn) {
  struct {
    const char* name;
    std::function<void(Image*)> damage;
    // Number of bytes of the image to keep; 100 is less than the 128 of one cell. Without a value
    // the image is written whole.
    std::optional<size_t> keep;
    const char* message;
  } cases[] = {
      {"shorter than a cell", [](Image*) {}, 100,
       "Cannot read FISCALID cell: image shorter than 128 bytes\n"},
      {"cell 0 a closing",
       [](Image* i) { i->set(0, fixture::zCell(1)); },
       {},
       "Illegal type of FISCALID cell: 02\n"},
      {"another country",
       [](Image* i) { i->set(0, fixture::fiscalCell("1", "HU")); },
       {},
       "This eprom is not SK version\n"},
      {"no key area",
       [](Image* i) { i->cells.resize(CELL_KEY_FIRST); },
       {},
       "Cannot read key package cell 4080\n"},
      {"no user ID after the key",
       [](Image* i) { i->cells[CELL_KEY_FIRST].pubkey.data[64] = 200; },
       {},
       "Damaged key package: no key and user ID in its 150 bytes\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // A fresh image for each case, so the damage named in the row is the only one.
    Image img = printer();
    c.damage(&img);
    img.write(dir / "eprom.bin", c.keep);
    FILE* f = std::fopen((dir / "eprom.bin").c_str(), "rb");
    fiscalmemory_t fm;
    char text[128] = {};
    // Status and exact text are both checked, since several kinds of damage return the same 1.
    EXPECT_EQ(readFiscalMemory(f, &fm, text, sizeof text), 1) << c.name;
    EXPECT_STREQ(text, c.message) << c.name;
    std::fclose(f);
  }
}

}  // namespace
