// Names from outside that must stay one plain file on Linux and on Windows.
#include "platform/filename.h"

#include <gtest/gtest.h>

namespace {

struct Name {
  const char* name;
  bool plain;
};

const Name kNames[] = {
    {"12345678-0001.ej", true},
    {"day.txt", true},
    {"d\xe1tum.txt", true},  // a letter of a code page
    {"a.b.c", true},
    {".profile", true},  // hidden, but one plain file
    {"LONGNAME~X.TXT", true},
    {"COM10", true},  // only COM0 to COM9 are devices
    {"console", true},
    {"nulled.txt", true},
    {"", false},
    {".", false},
    {"..", false},
    {"../evil", false},
    {"..\\evil", false},
    {"sub/evil", false},
    {"C:evil", false},
    {"evil.txt:stream", false},
    {"x.ej:y", false},
    {"CON", false},
    {"con", false},
    {"con.txt", false},
    {"CON .txt", false},
    {"NUL", false},
    {"aux.log", false},
    {"PRN", false},
    {"COM1", false},
    {"com0.x", false},
    {"LPT9", false},
    {"COM\xb9", false},
    {"lpt\xc2\xb2.txt", false},
    {"CONIN$", false},
    {"conout$.txt", false},
    {"evil.", false},
    {"evil ", false},
    {"LONGNA~1.TXT", false},
    {"a<b", false},
    {"a>b", false},
    {"a\"b", false},
    {"a|b", false},
    {"a?b", false},
    {"a*b", false},
    {"a\tb", false},
    {"a\x7f", false},
};

TEST(FileName, PlainOnBothSystems) {
  for (const Name& n : kNames) EXPECT_EQ(platform::isPlainFileName(n.name), n.plain) << n.name;
}

TEST(FileName, SameNameIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(platform::sameFileName("DOWNLOAD.EXE", "download.exe"));
  EXPECT_TRUE(platform::sameFileName("Eprom.Bin", "eprom.bin"));
  EXPECT_FALSE(platform::sameFileName("eprom.bin", "eprom.bin "));
  EXPECT_FALSE(platform::sameFileName("\xc1", "\xe1"));  // not a letter of ASCII
}

}  // namespace
