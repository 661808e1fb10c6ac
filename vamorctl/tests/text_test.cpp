// Answer splitting, field escaping and the status table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vamorctl/internal.h"
#include "vamorctl/vamorctl.h"

namespace {

// Tests the parts that need no printer: splitting an answer into fields, decoding and encoding
// escapes, and looking up status codes. Answer tests put raw text into a record through split(),
// which runs vamorAnswer, and read the fields back with fieldsOf(), which goes by the stored
// lengths so that a NUL inside a value survives. The frame characters are library-wide settings
// that encoding depends on, so the test that changes them has to restore them.
std::vector<std::string> fieldsOf(const AnswerRecord& r) {
  std::vector<std::string> out;
  for (int i = 0; i < r.fieldCount; ++i) out.emplace_back(r.fields[i].value, r.fields[i].length);
  return out;
}

// Clearing the record first puts a NUL behind any text shorter than the array. Longer text is cut
// to the array's size and gets no terminator.
void split(AnswerRecord* r, const std::string& text) {
  memset(r, 0, sizeof *r);
  memcpy(r->text, text.data(), std::min(text.size(), sizeof r->text));
  vamorAnswer(r);
}

TEST(Answer, SplitsFieldsAndReadsTheStatus) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
    int code;
    int severity;
  };
  // Only the first equals sign splits, so "X=B=C;D" keeps "B=C" whole. An empty value between
  // delimiters counts as a field, but a final semicolon adds none. Escapes are decoded after
  // splitting, which is why \x3B ends up as a semicolon inside "a;b". The status is read only if
  // the first field is exactly RC: RCX=3 gives 0, while RC=94 gives -999 because the table has no
  // 94.
  const Case cases[] = {
      {"RC=0;NOP", {"RC", "0", "NOP"}, 0, SEVERITY_OK},
      {"EJLS=1;2", {"EJLS", "1", "2"}, 0, SEVERITY_OK},
      {"A=;B", {"A", "", "B"}, 0, SEVERITY_OK},
      {"X=B=C;D", {"X", "B=C", "D"}, 0, SEVERITY_OK},
      {"A=1;", {"A", "1"}, 0, SEVERITY_OK},
      {"RC=94", {"RC", "94"}, -999, SEVERITY_ERROR},
      {"RC=26", {"RC", "26"}, 26, SEVERITY_WARNING},
      {"RC=-997;x", {"RC", "-997", "x"}, -997, SEVERITY_ERROR},
      {"RC=abc", {"RC", "abc"}, 0, SEVERITY_OK},
      {"RC=99999999999999", {"RC", "99999999999999"}, -999, SEVERITY_ERROR},
      {"\x02RC=1\x03junk", {"RC", "1"}, 1, SEVERITY_ERROR},
      {"V=a\\x3Bb;c\\x00d", {"V", "a;b", std::string("c\0d", 3)}, 0, SEVERITY_OK},
      {"RCX=3", {"RCX", "3"}, 0, SEVERITY_OK},
      // A status answer without its code is no success, and nothing at all is a lost link.
      {"RC", {"RC"}, -999, SEVERITY_ERROR},
      {"", {}, -998, SEVERITY_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AnswerRecord r;
    split(&r, c.text);
    EXPECT_EQ(fieldsOf(r), c.fields);
    EXPECT_EQ(r.result.code, c.code);
    EXPECT_EQ(r.result.severity, c.severity);
    // The entry behind the last field is the end mark, so callers can walk the table without the
    // count.
    EXPECT_EQ(r.fields[r.fieldCount].value, nullptr);
    EXPECT_EQ(r.fields[r.fieldCount].length, 0);
  }
  AnswerRecord r;
  split(&r, "\x02RC=1\x03junk");
  // The record's own text is cut down too: the start byte, the end byte and what follows are gone.
  EXPECT_STREQ(r.text, "RC=1");
}

TEST(Answer, HostileAnswersStayInsideTheRecord) {
  AnswerRecord r;
  // 100 fields: 63 are kept, the 64th entry still ends the table.
  std::string many = "A";
  // Field 0 is "A" and field i holds the number i, so the last one kept, at index 62, reads "62".
  for (int i = 1; i < 100; ++i) many += ";" + std::to_string(i);
  split(&r, many);
  EXPECT_EQ(r.fieldCount, 63);
  EXPECT_STREQ(r.fields[62].value, "62");
  EXPECT_EQ(r.fields[63].value, nullptr);

  // A full answer text with no terminator and no end byte.
  memset(&r, 0, sizeof r);
  // Filling both arrays to the last byte leaves no NUL to stop at, so vamorAnswer has to bound the
  // text itself.
  memset(r.text, 'x', sizeof r.text);
  memset(r.split, 'y', sizeof r.split);
  vamorAnswer(&r);
  EXPECT_EQ(strlen(r.text), static_cast<size_t>(VAMOR_ANSWER_LEN));
  EXPECT_EQ(r.fields[0].length, VAMOR_ANSWER_LEN);

  // A lone backslash at the end stays as it is. In the next answer, \x without a hex digit yields
  // a NUL and the ZZ after it is kept.
  split(&r, "A=\\");
  EXPECT_EQ(fieldsOf(r), (std::vector<std::string>{"A", "\\"}));
  split(&r, "A=\\xZZ;\\x");
  EXPECT_EQ(fieldsOf(r),
            (std::vector<std::string>{"A", std::string("\0ZZ", 3), std::string(1, '\0')}));
}

TEST(Answer, NullRecordsAreRefused) {
  EXPECT_EQ(vamorAnswer(nullptr), 0);
  EXPECT_EQ(vamorCommand2(nullptr, "?ST"), SEVERITY_ERROR);
}

TEST(Escaping, DecodesEveryEscapeForm) {
  struct Case {
    std::string in, out;
  };
  // \x takes one or two hex digits, so \xABC is the byte AB and then a C. \0 starts an octal
  // number: 0777 is 511, and 511 - 256 = 255, or FF. Before any other character the backslash is
  // just dropped, so \n gives the letter n and no line feed.
  const Case cases[] = {
      {"A\\x3BB", "A;B"},
      {"\\x41\\x4", std::string("A\x04")},
      {"\\X4a", "J"},
      {"\\0101", "A"},
      {"\\0", std::string(1, '\0')},
      {"\\0777", std::string(1, '\xFF')},  // modulo 256
      {"\\00000000000101", "A"},           // any number of octal digits
      {"\\q", "q"},
      {"\\;\\\\\\n", ";\\n"},
      {"\\xG", std::string("\0G", 2)},
      {"\\xABC",
       "\xAB"
       "C"},
      {"plain text", "plain text"},
      {"end\\", "end\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Decoding works in place, so it needs a writable copy with its own terminator.
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back('\0');
    int n = vamorDecodeString(buf.data());
    EXPECT_EQ(std::string(buf.data(), n), c.out);
    EXPECT_EQ(buf[n], '\0');
  }
}

TEST(Escaping, EncodesDelimitersAndControls) {
  struct Case {
    std::string in;
    int maxIn;
    std::string out;
  };
  // maxIn limits the characters read, not those written: "abcdef" with 3 gives "abc". A NUL ends
  // the input earlier, as in the cases with 99.
  const Case cases[] = {
      {"a;b=c", 99, "a\\x3Bb\\x3Dc"},
      {"\r", 99, "\\x0D"},
      {"\\", 99, "\\x5C"},
      {"abc", 0, ""},
      {"abcdef", 3, "abc"},
      {"\x7F\x80\xFF", 99, "\x7F\x80\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char out[64];
    // The filler makes sure that the NUL checked at out[n] was written by the call.
    memset(out, '#', sizeof out);
    int n = vamorEncodeString(out, c.maxIn, c.in.c_str());
    EXPECT_EQ(std::string(out, n), c.out);
    EXPECT_EQ(out[n], '\0');
  }
  // Every byte survives the round trip.
  std::string all;
  // Starts at 1 because a NUL would end the input string.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // An escaped byte takes four characters, as in \x3B, so 255 bytes need at most 1020 and the
  // terminator.
  std::vector<char> enc(all.size() * 4 + 1);
  vamorEncodeString(enc.data(), static_cast<int>(all.size()), all.c_str());
  int n = vamorDecodeString(enc.data());
  EXPECT_EQ(std::string(enc.data(), n), all);
}

TEST(Escaping, ConfiguredFrameCharactersAreEscaped) {
  char out[64];
  vamorSetCommParam('[', ']', 1);
  vamorEncodeString(out, 99, "a[b]");
  EXPECT_STREQ(out, "a\\x5Bb\\x5D");
  // A frame character of 0x80 or above never matches.
  vamorSetCommParam(0x80, 0xFF, 1);
  vamorEncodeString(out, 99, "\x80\xFF");
  EXPECT_STREQ(out, "\x80\xFF");
  int start, end, checksum;
  vamorGetCommParam(&start, &end, &checksum);
  // The characters are read back as signed 8-bit values: 0x80 is 128 - 256 = -128 and 0xFF is -1.
  EXPECT_EQ(start, -128);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(checksum, 1);
  // There is no fixture to restore these settings, and later encoding in this process depends on
  // them.
  vamorSetCommParam(0x02, 0x03, 1);
}

TEST(Status, LookupFollowsTableOrder) {
  struct Case {
    int code;
    int severity;
    const char* message;
  };
  const Case cases[] = {
      {0, SEVERITY_OK, "Rendben"},
      {26, SEVERITY_WARNING, "Adómemória betelt"},
      {31, SEVERITY_WARNING, "120-nál kevesebb zárás cella"},
      {63, SEVERITY_WARNING, "Nyomtatás elindítva"},
      {303, SEVERITY_WARNING, "CF kártya majdnem betelt"},
      {100, SEVERITY_ERROR, "--- not used ---"},
      {101, SEVERITY_ERROR, "--- not used ---"},
      {255, SEVERITY_ERROR, "Hibás parancs"},
      {263, SEVERITY_ERROR, "TicketPrnPending"},
      {-1, SEVERITY_ERROR, "TimeOut"},
      {-4, SEVERITY_ERROR, "Válasz puffer túlcsordulás"},
      {-997, SEVERITY_ERROR, "Access denied"},
      {-998, SEVERITY_ERROR, "FiscalPrinter nincs megnyitva"},
      {-999, SEVERITY_ERROR, "Ismeretlen hiba"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ErrorEntry e{};
    EXPECT_EQ(vamorGetError(c.code, &e), c.severity);
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.message, c.message);
  }
  // For codes missing from the table the entry returned carries -999, not the code asked for.
  for (int code : {94, 99, 103, 210, 222, 254, 1000, -5, -996}) {
    SCOPED_TRACE(code);
    ErrorEntry e{};
    EXPECT_EQ(vamorGetError(code, &e), SEVERITY_ERROR);
    EXPECT_EQ(e.code, -999);
    EXPECT_STREQ(e.message, "Ismeretlen hiba");
  }
}

TEST(Status, TableHoldsEachCodeOnceAndEndsWithUnknown) {
  auto table = vamorctl::errorTable();
  EXPECT_EQ(table.size(), 148u);
  EXPECT_EQ(table.back().code, -999);
  // Compares each pair once, since j starts behind i.
  for (size_t i = 0; i < table.size(); ++i) {
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].code, table[j].code);
  }
}

TEST(Status, StatesAndRevision) {
  int states[VAMOR_STATES];
  // Starting from 7 shows that the failing call itself writes the zeros.
  for (int& s : states) s = 7;
  // No link chosen: the command fails and every state stays 0.
  EXPECT_EQ(vamorGetStates(states), SEVERITY_ERROR);
  for (int s : states) EXPECT_EQ(s, 0);
  EXPECT_STREQ(vamorCtlRevision(), "$Revision: 1.44 $");
}

}  // namespace
