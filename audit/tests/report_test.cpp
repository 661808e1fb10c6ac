// The printable report from a fixed audit (four Z records: one journal tampered, one
// missing): the HTML page's structure, and the PDF read back by pdftotext.
#include "audit/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "audit/htmlreport.h"
#include "audit/pdfreport.h"
#include "audit/tests/audit_support.h"

namespace {

using namespace audit_support;

// Sixteen digits that serve both as the printer's code in the fiscal memory and as the prefix of
// the file names built by fileOf, so journals and closings belong to one printer.
const char kDkp[] = "6043615630880350";
// Forty hexadecimal digits, which fixedRun turns into the 20 bytes of the fiscal memory. The tests
// look for the same value written in groups of four ("5921 0DCB ..."), so a change here must be
// made there too.
const char kFingerprint[] = "59210DCBED27556DD481262B1452C40250EEF478";

// Gives names such as "6043615630880350-0003.ej": 24 characters and the terminator, well within
// the buffer. The padding to four digits keeps one name from being part of another, which matters
// because the tests find rows by substring.
std::string fileOf(int z) {
  char name[40];
  std::snprintf(name, sizeof name, "%s-%04d.ej", kDkp, z);
  return name;
}

// A journal that passed every check, under the Z number both in its name and in its content.
// fixedRun spoils the one for Z 2 afterwards.
audit::JournalReport genuine(int z) {
  audit::JournalReport j;
  j.file = fileOf(z);
  // One letter repeated to the length of a SHA-256 in hexadecimal: Z 1 gets 64 times "b", Z 2 "c"
  // and Z 4 "e", so the HTML test can tell the hashes of the three inputs apart.
  j.sha256 = std::string(64, static_cast<char>('a' + z));
  j.z = j.zName = z;
  j.chainValid = j.signatureValid = j.crosscheckOk = j.signatureSeen = true;
  j.lastValid = 120;
  // 86400 seconds are one day, so successive Z numbers are signed a day apart.
  j.signedAt = 1279090000 + z * 86400;
  j.hash = "SHA1";
  return j;
}

// Z 1, 2 (tampered), 4 (and one of another printer) as journals; Z 3 without one.
audit::AuditRun fixedRun(int days = 4) {
  // The printer's time, as vamor-audit sets it for itself.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // Makes the C library take up the new TZ at once. The HTML test depends on it: run.created is
  // 07:00 UTC and is expected as 09:00:00+02:00. The setting stays in force for the rest of the
  // process.
  tzset();
  audit::AuditRun run;
  run.dir = "printer";
  fiscalmemory_t& fm = run.printer.fm;
  fm.dkp = kDkp;
  fm.taxId = "2021987654";
  fm.owner[0] = "Pek\xa0re\xe5 Zlat\xec";  // code page 852: "Pekáreň Zlatý"
  // The markup characters are there on purpose: the HTML test expects them escaped as
  // "&lt;b&gt;&amp;" and searches for the raw "<b>&" to prove that it did not get through.
  fm.owner[1] = "Hlavn\xa0 1 <b>&";
  // Two digits make one byte: i = 0 reads "59" as 0x59, i = 1 reads "21" as 0x21, up to i = 19
  // with the last pair, "78".
  for (int i = 0; i < 20; ++i)
    fm.fingerprint[i] =
        static_cast<unsigned char>(std::stoi(std::string(kFingerprint + 2 * i, 2), nullptr, 16));
  // Every Z number gets a closing, Z 3 included. The loop over the journals below leaves Z 3 out,
  // and that difference is what reconcile has to report as a missing journal.
  for (int z = 1; z <= days; ++z) {
    zrecord_t r;
    r.number = static_cast<unsigned>(z);
    // Keeps the day within 1 to 28 however many closings are asked for: Z 28 falls on the 28th and
    // Z 29 on the 1st again. A date therefore identifies a row only in short runs, and the
    // year-long test goes by file name instead.
    r.day = 1 + (z - 1) % 28;
    r.month = 7;
    r.year = 2010;
    fm.closings.push_back(r);
  }
  audit::makeContext(&run.printer);
  run.epromSha256 = std::string(64, '0');
  run.keyAlgorithm = "DSA-1024";
  run.engine = "RNP 0.16.3";
  run.created = 1279177200;  // 2010-07-15 09:00:00 CEST
  for (int z = 1; z <= days; ++z) {
    // With Z 3 skipped, positions and Z numbers part: journals[0] is Z 1, journals[1] is Z 2 and
    // journals[2] is Z 4. The tests index the vector on that basis.
    if (z == 3) continue;
    audit::JournalReport j = genuine(z);
    if (z == 2) {
      j.chainValid = j.signatureValid = j.crosscheckOk = false;
      j.problems = audit::kChainBroken | audit::kBadSignature;
      j.lastValid = 38;
      j.failedLine = 40;
      j.changedDocument = 2;
      j.changedDocumentLine = 20;
      j.changedDocumentText = "   Pek\xa0re\xe5 Zlat\xec";
      j.chainStored = "KNsKTB4QmhGgDM+wpYfec4NB6uE=";
      j.chainComputed = "bD7QI1aaGA/TLMAdRWSudiayEhM=";
      j.detail = "Invalid signature";
    }
    run.journals.push_back(j);
  }
  return run;
}

// The <tr> element of the main table that names `file`, or "".
std::string rowOf(const std::string& html, const std::string& needle) {
  // Searching from the table body on skips earlier mentions of the same text, such as a date or
  // name above the table. Without a table body the inner find gives npos, the outer one then finds
  // nothing, and the result is "".
  size_t at = html.find(needle, html.find("<tbody>"));
  if (at == std::string::npos) return "";
  // The nearest row start before the hit and the first row end after it enclose the row. The
  // closing tag itself is left out.
  size_t begin = html.rfind("<tr>", at), end = html.find("</tr>", at);
  return html.substr(begin, end - begin);
}

// The words of `text` separated by single blanks.
std::string collapsed(const std::string& text) {
  // Extraction by >> skips runs of blanks, line ends and form feeds alike, so "a\n  b" becomes "a
  // b". That lets a statement wrapped over several lines or pages of a PDF be compared with the
  // unwrapped original.
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// What one language is expected to say about fixedRun: the whole statement and the verdict words
// of the table. The HTML and PDF tests run through the same entries, so both forms are held to one
// wording.
struct Language {
  audit::Lang lang;
  const char* statement;
  const char* genuineWord;
  const char* badWord;
  const char* missingWord;
};

// The count of 2 genuine journals stands for Z 1 and Z 4; Z 2 and Z 3 are named one by one with
// their reason.
const Language kLanguages[] = {
    {audit::Lang::Sk,
     "Z 1-4: 2 pravé; Z 2: NEDÔVERYHODNÝ (reťazec porušený na riadku 40, doklad 2); Z 3: "
     "kontrolný záznam chýba",
     "PRAVÝ", "NEDÔVERYHODNÝ", "CHÝBA"},
    {audit::Lang::En,
     "Z 1-4: 2 genuine; Z 2: NOT TRUSTWORTHY (chain broken at line 40, document 2); Z 3: "
     "journal missing",
     "GENUINE", "NOT TRUSTWORTHY", "MISSING"},
};

// Renders the fixed audit once per language and checks the page from the top down: statement,
// table rows by verdict, their order, then title block, details and annex.
TEST(HtmlReport, StatementRowsFingerprintAndInputsInEitherLanguage) {
  const audit::AuditRun run = fixedRun();
  const audit::Reconciliation rec = audit::reconcile(run);
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.genuineWord);
    EXPECT_EQ(audit::statement(run, rec, l.lang), l.statement);
    const std::string html = audit::htmlReport(run, rec, "9.9.9", l.lang);
    // Self-contained: nothing fetched, nothing run.
    for (const char* outside : {"<script", "<link", "src=", "http:", "https:", "url("})
      EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);

    // The statement in large type on red, since not everything can be trusted.
    const std::string box =
        "<td class=\"bad\"><span class=\"statement\">" + std::string(l.statement) + "</span>";
    // The class and the statement are matched as one string, so the test fails if the right
    // sentence stands in a cell of the wrong colour.
    EXPECT_NE(html.find(box), std::string::npos);

    // One row a Z record, by verdict: the colour and the word (readable without colour).
    for (int z : {1, 4}) {
      const std::string row = rowOf(html, fileOf(z));
      // The closing quote of the attribute is left out of the search, so a cell may carry further
      // class names after "ok".
      EXPECT_NE(row.find("class=\"ok"), std::string::npos) << row;
      EXPECT_EQ(row.find("class=\"bad"), std::string::npos) << row;
      // The brackets on either side require the verdict to be the full text of its element, not a
      // word inside a longer sentence.
      EXPECT_NE(row.find(std::string(">") + l.genuineWord + "<"), std::string::npos) << row;
      EXPECT_NE(row.find(z == 1 ? "01.07.2010" : "04.07.2010"), std::string::npos) << row;
    }
    const std::string tampered = rowOf(html, fileOf(2));
    EXPECT_NE(tampered.find("class=\"bad"), std::string::npos) << tampered;
    EXPECT_EQ(tampered.find("class=\"ok"), std::string::npos) << tampered;
    EXPECT_NE(tampered.find(std::string(">") + l.badWord + "<"), std::string::npos) << tampered;
    EXPECT_NE(tampered.find(audit::reason(run.journals[1], l.lang)), std::string::npos);
    // A missing journal has no file name to search for, so its row is found by the date of its
    // closing, 3 July for Z 3.
    const std::string missing = rowOf(html, "03.07.2010");
    EXPECT_NE(missing.find(std::string(">") + l.missingWord + "<"), std::string::npos) << missing;
    EXPECT_NE(missing.find("class=\"bad"), std::string::npos) << missing;
    // In Z order, the missing one in its place.
    EXPECT_LT(html.find(fileOf(2), html.find("<tbody>")), html.find("03.07.2010"));
    EXPECT_LT(html.find("03.07.2010"), html.find(fileOf(4), html.find("<tbody>")));

    // Title block, details of the tampered journal, and the annex of inputs.
    for (const std::string& part :
         {std::string("5921 0DCB ED27 556D D481 262B 1452 C402 50EE F478"), std::string(kDkp),
          std::string("2021987654"), std::string("Pekáreň Zlatý"),
          std::string("Hlavná 1 &lt;b&gt;&amp;"), std::string("vamor-audit 9.9.9 (RNP 0.16.3)"),
          std::string("2010-07-15T09:00:00+02:00"), std::string("DSA-1024"), std::string("SHA-1"),
          std::string("KNsKTB4QmhGgDM+wpYfec4NB6uE="), std::string("bD7QI1aaGA/TLMAdRWSudiayEhM="),
          std::string("chain_broken bad_signature"), std::string(64, '0'), run.journals[0].sha256,
          run.journals[1].sha256, run.journals[2].sha256})
      EXPECT_NE(html.find(part), std::string::npos) << part;
    EXPECT_EQ(html.find("<b>&"), std::string::npos);  // the owner's text is no markup
  }
}

// The cases cover markup characters, valid UTF-8 that must pass unchanged, bytes that are not
// UTF-8 and come out as the code points of the same value (0xa0 as U+00A0, 0xff as U+00FF), and
// control characters, which become U+FFFD. The explicit length 11 keeps the final zero byte in the
// input; without it the string would stop before that byte.
TEST(HtmlReport, TextIsEscapedAndAlwaysUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"Pek\xc3\xa1re\xc5\x88", "Pek\xc3\xa1re\xc5\x88"},
      {"code page \xa0\xff", "code page \xc2\xa0\xc3\xbf"},
      {std::string("bell\x07 zero\0", 11), "bell\xef\xbf\xbd zero\xef\xbf\xbd"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(audit::htmlText(in), out) << in;
}

// Runs pdftotext with "-" as its output, which sends the text to standard output. With layout the
// cells of a table row stay side by side on one line, as row checks need; without it the text
// comes in reading order, which suits the search for running sentences.
std::string pdfText(const fs::path& pdf, bool layout) {
  std::vector<std::string> argv = {"pdftotext"};
  if (layout) argv.push_back("-layout");
  argv.push_back(pdf.string());
  argv.push_back("-");
  RunResult r = runIn(pdf.parent_path(), argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

#ifdef VAMOR_AUDIT_PDF
// A constant rather than a conditional around the tests: they are compiled in both builds and show
// up as skipped where PDF support is left out.
constexpr bool kPdfBuilt = true;
#else
constexpr bool kPdfBuilt = false;
#endif

TEST(PdfReport, PdftotextFindsTheStatementEveryVerdictAndTheFingerprint) {
  if (!kPdfBuilt) GTEST_SKIP() << "built without PDF support";
  // Tells the report code where the renderer module lies, so it has to come before pdfSupported,
  // which looks for that module.
  audit::setPdfModuleDirectory(VAMOR_BIN_DIR);
  ASSERT_TRUE(audit::pdfSupported()) << "the PDF renderer module is not found";
  TempDir dir("audit-pdf");
  const audit::AuditRun run = fixedRun();
  const audit::Reconciliation rec = audit::reconcile(run);
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.genuineWord);
    const fs::path pdf = dir.path() / "report.pdf";
    std::string error;
    ASSERT_EQ(
        audit::writePdf(audit::reportDocument(run, rec, "9.9.9", l.lang), pdf.string(), &error), 0)
        << error;
    EXPECT_EQ(readFile(pdf).rfind("%PDF-", 0), 0u);
    // The statement is wrapped to the width of the page, so the line breaks must be collapsed
    // before it can be found in one piece.
    EXPECT_NE(collapsed(pdfText(pdf, false)).find(l.statement), std::string::npos);
    const std::vector<std::string> lines = splitLines(pdfText(pdf, true));
    // Returns the first line holding the text, or an empty string. Searching that empty string for
    // a verdict word finds nothing, so a row that is absent fails the check just as a wrong
    // verdict does.
    auto lineWith = [&](const std::string& needle) {
      for (const auto& line : lines)
        if (line.find(needle) != std::string::npos) return line;
      return std::string();
    };
    for (int z : {1, 4}) EXPECT_NE(lineWith(fileOf(z)).find(l.genuineWord), std::string::npos);
    EXPECT_NE(lineWith(fileOf(2)).find(l.badWord), std::string::npos);
    EXPECT_NE(lineWith("03.07.2010").find(l.missingWord), std::string::npos);
    EXPECT_NE(lineWith("5921 0DCB ED27 556D D481 262B 1452 C402 50EE F478"), "");
  }
}

// A year: the table runs over several pages, its header on each, every row in it.
TEST(PdfReport, AYearOfJournalsPagesWithTheHeaderRepeated) {
  if (!kPdfBuilt) GTEST_SKIP() << "built without PDF support";
  audit::setPdfModuleDirectory(VAMOR_BIN_DIR);
  ASSERT_TRUE(audit::pdfSupported()) << "the PDF renderer module is not found";
  TempDir dir("audit-pdf-year");
  // Gives 365 closings and 364 journals, since Z 3 stays without one.
  const audit::AuditRun run = fixedRun(365);
  const audit::Reconciliation rec = audit::reconcile(run);
  const fs::path pdf = dir.path() / "year.pdf";
  std::string error;
  ASSERT_EQ(audit::writePdf(audit::reportDocument(run, rec, "9.9.9", audit::Lang::En), pdf.string(),
                            &error),
            0)
      << error;
  const std::string text = pdfText(pdf, true);
  const std::vector<std::string> lines = splitLines(text);
  int headers = 0, pages = 1;
  for (const auto& line : lines)
    if (collapsed(line).rfind("Z Date File Chain", 0) == 0) ++headers;
  for (char c : text) pages += c == '\f';
  EXPECT_GE(headers, 5) << pages << " pages";
  for (int z = 1; z <= 365; ++z) {
    if (z == 3) continue;
    int rows = 0;
    // The file name may also stand outside the main table, so a line counts as a row only if it
    // holds the verdict too. Exactly one such line per journal shows that no row was lost or
    // printed twice at a page break.
    for (const auto& line : lines)
      rows += line.find(fileOf(z)) != std::string::npos &&
              line.find(z == 2 ? "NOT" : "GENUINE") != std::string::npos;
    EXPECT_EQ(rows, 1) << fileOf(z);
  }
}

// A statement longer than a page (every journal of a year tampered) runs on over the pages
// in its box, none of it lost between them.
TEST(PdfReport, AStatementLongerThanAPageIsCarriedOver) {
  if (!kPdfBuilt) GTEST_SKIP() << "built without PDF support";
  audit::setPdfModuleDirectory(VAMOR_BIN_DIR);
  TempDir dir("audit-pdf-long");
  audit::AuditRun run = fixedRun(365);
  // Breaks the chain of every journal, so that none can be summed up in the count of genuine ones
  // and the statement has to name each with its reason.
  for (auto& j : run.journals) {
    j.chainValid = false;
    j.problems = audit::kChainBroken;
    j.failedLine = 40;
  }
  const audit::Reconciliation rec = audit::reconcile(run);
  const std::string statement = audit::statement(run, rec, audit::Lang::En);
  const fs::path pdf = dir.path() / "long.pdf";
  std::string error;
  ASSERT_EQ(audit::writePdf(audit::reportDocument(run, rec, "9.9.9", audit::Lang::En), pdf.string(),
                            &error),
            0)
      << error;
  std::string text = pdfText(pdf, false);
  // The page numbers at the feet stand between its parts.
  for (size_t at; (at = text.find(" / ")) != std::string::npos;) {
    // Cuts the line from the newline before " / " up to, but not including, the one after it, so
    // the neighbouring lines stay apart. Each pass removes the match it found, which ends the
    // loop; the statement itself must not contain " / ".
    size_t begin = text.rfind('\n', at), end = text.find('\n', at);
    text.erase(begin, end - begin);
  }
  EXPECT_NE(collapsed(text).find(statement), std::string::npos);
  // Guards the premise of the test: with a much shorter statement the search above could succeed
  // without a page ever being crossed.
  EXPECT_GT(statement.size(), 20000u);
}

// A visit to the printer (-p): the cells read, the line rate, the journals held from an
// earlier visit and one not fetched, in every form of the report; a DIR audit says nothing
// of a visit.
audit::AuditRun visitedRun() {
  // The four Z numbers are shared out among the possible outcomes: Z 4 fetched, Z 1 and Z 2 held,
  // Z 3 not fetched. The visit must be filled in before applyVisit, which carries it over to the
  // journals; Z 3 then has an entry of its own, and the report counts 4 journals instead of 3.
  audit::AuditRun run = fixedRun();
  audit::Visit& v = run.visit;
  v.made = true;
  v.port = "com:/dev/pts/9";
  v.cells = {{0, 52}, {4080, 4087}};
  v.lineRate = 115200;
  v.compressed = true;
  v.fetched = {fileOf(4)};
  v.held = {fileOf(1), fileOf(2)};
  v.notFetched = {{fileOf(3), "the link to the printer is lost"}};
  audit::applyVisit(&run);
  return run;
}

// Collects the text report in memory. The buffer and size of open_memstream are valid only after a
// flush or close, so the stream is closed before the string is made; the buffer is then the
// caller's to free.
std::string textOf(const audit::AuditRun& run, audit::Detail detail) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  audit::printText(run, audit::reconcile(run), detail, out);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(VisitReport, CellsRateHeldAndNotFetchedInEveryForm) {
  const audit::AuditRun run = visitedRun();
  const audit::Reconciliation rec = audit::reconcile(run);
  // Not fetched is not missing, and not a verdict on the journal's content.
  EXPECT_TRUE(rec.missing.empty());
  // Z 2 is tampered and Z 3 was not fetched, so the status is 2, the value the download test also
  // expects from a run with a changed journal.
  EXPECT_EQ(audit::exitStatus(run, rec), 2);
  EXPECT_EQ(audit::statement(run, rec),
            "Z 1-4: 2 genuine; Z 2: NOT TRUSTWORTHY (chain broken at line 40, document 2); Z 3: "
            "journal not fetched");
  EXPECT_EQ(audit::statement(run, rec, audit::Lang::Sk),
            "Z 1-4: 2 pravé; Z 2: NEDÔVERYHODNÝ (reťazec porušený na riadku 40, doklad 2); Z 3: "
            "kontrolný záznam sa nepodarilo stiahnuť");

  const std::string text = textOf(run, audit::Detail::Every);
  EXPECT_NE(
      text.find("Journals   4\n"
                "Visit      fiscal memory: cells 0-52, 4080-4087; line rate: 115200 baud\n"
                "           journals: 1 fetched, 2 held from an earlier visit, 1 not fetched\n"
                "\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(fileOf(3) + "  Z 3  NOT FETCHED: the link to the printer is lost\n"
                                  "    problems: not_fetched\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(fileOf(1) + "  Z 1  GENUINE (held from an earlier visit)\n"),
            std::string::npos)
      << text;

  const auto json = audit::jsonReport(run, rec, "9.9.9");
  for (const char* part :
       {"\"visit\": {\n    \"port\": \"com:/dev/pts/9\",\n    \"whole_image\": false,",
        "\"line_rate\": 115200,", "\"compressed\": true,",
        "\"problems\": [\n        \"not_fetched\"\n      ]", "\"held_from_earlier_visit\": true",
        "\"detail\": \"the link to the printer is lost\""})
    EXPECT_NE(json.find(part), std::string::npos) << part << json;
  // Inputs are files read: the one not fetched has none.
  const std::string inputs =
      json.substr(json.find("\"inputs\""), json.find("\"journals\": [") - json.find("\"inputs\""));
  EXPECT_EQ(inputs.find(fileOf(3)), std::string::npos) << inputs;
  EXPECT_NE(inputs.find(fileOf(4)), std::string::npos) << inputs;

  // The counts are followed by the Z numbers they stand for, with neighbours joined: Z 1 and Z 2,
  // both held, read "2 (Z 1-2)".
  const struct {
    audit::Lang lang;
    std::vector<std::string> parts;
  } pages[] = {
      {audit::Lang::En,
       {"Fiscal memory read", "cells 0-52, 4080-4087", "115200 baud", "1 (Z 4)", "2 (Z 1-2)",
        "Journals not fetched", ">NOT FETCHED<", "not fetched from the printer"}},
      {audit::Lang::Sk,
       {"Prečítaná fiskálna pamäť", "bunky 0-52, 4080-4087", "115200 Bd", "2 (Z 1-2)",
        ">NESTIAHNUTÝ<", "nestiahnutý z tlačiarne"}},
  };
  for (const auto& page : pages) {
    const std::string html = audit::htmlReport(run, rec, "9.9.9", page.lang);
    for (const auto& part : page.parts) EXPECT_NE(html.find(part), std::string::npos) << part;
    // Unlike a missing journal, one that was not fetched is known by name, so its row can be found
    // by file name.
    const std::string row = rowOf(html, fileOf(3));
    EXPECT_NE(row.find("class=\"bad"), std::string::npos) << row;
    // Nothing of it was read: no verdicts on chain, signature or cross-check.
    for (const char* word : {"broken", "porušený", "invalid", "neplatný"})
      EXPECT_EQ(row.find(word), std::string::npos) << row;
  }
}

// The transfer of Z 4 failed, but a copy of it is already among the journals. The copy keeps its
// own check results and gains the not-fetched problem and a note, so it no longer counts as
// genuine: the statement has 1 instead of 2. Z 3 is not named by the visit and stays missing.
TEST(VisitReport, ACopyFromBeforeIsAuditedButNotTakenForThePrintersOwn) {
  audit::AuditRun run = fixedRun();
  run.visit.made = true;
  run.visit.wholeImage = true;
  run.visit.notFetched = {{fileOf(4), "its transfer failed 4 times"}};
  audit::applyVisit(&run);
  // Three, not four: the existing entry for Z 4 is marked rather than a second one added. The
  // check is fatal because the next line takes the third element.
  ASSERT_EQ(run.journals.size(), 3u);
  const audit::JournalReport& j = run.journals[2];
  EXPECT_EQ(j.file, fileOf(4));
  EXPECT_TRUE(j.stored);
  EXPECT_TRUE(j.chainValid);
  EXPECT_EQ(j.problems, audit::kNotFetched);
  EXPECT_EQ(j.notes.size(), 1u);
  const std::string text = textOf(run, audit::Detail::Problems);
  EXPECT_NE(text.find("Visit      fiscal memory: whole image\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("line rate"), std::string::npos) << text;
  EXPECT_EQ(splitLines(text).back(),
            "Z 1-4: 1 genuine; Z 2: NOT TRUSTWORTHY (chain broken at line 40, document 2); Z 3: "
            "journal missing; Z 4: journal not fetched");
  // A hash directly after the file name shows that the copy is still listed as a file that was
  // read, in contrast to a journal that was not fetched and has no copy.
  EXPECT_NE(audit::jsonReport(run, audit::reconcile(run), "9.9.9")
                .find(fileOf(4) + "\",\n      \"sha256\""),
            std::string::npos);
}

TEST(VisitReport, ADirectoryAuditSaysNothingOfAVisit) {
  const audit::AuditRun run = fixedRun();
  const audit::Reconciliation rec = audit::reconcile(run);
  EXPECT_EQ(textOf(run, audit::Detail::Every).find("Visit"), std::string::npos);
  const std::string json = audit::jsonReport(run, rec, "9.9.9");
  for (const char* word : {"visit", "not_fetched"}) EXPECT_EQ(json.find(word), std::string::npos);
  const std::string html = audit::htmlReport(run, rec, "9.9.9", audit::Lang::En);
  EXPECT_EQ(html.find("Fiscal memory read"), std::string::npos);
}

// The files may come in any order: 5, 1, 2, 3 is sorted and its run joined to "1-3, 5", while 1,
// 3, 5 has no neighbours to join. A name without a Z number is counted but not listed, and an
// empty list gives the word passed in.
TEST(VisitReport, FilesByTheirZNumbers) {
  const struct {
    std::vector<std::string> files;
    const char* text;
  } cases[] = {
      {{}, "none"},
      {{fileOf(7)}, "1 (Z 7)"},
      {{fileOf(5), fileOf(1), fileOf(2), fileOf(3)}, "4 (Z 1-3, 5)"},
      {{fileOf(1), fileOf(3), fileOf(5)}, "3 (Z 1, 3, 5)"},
      {{"notes.ej"}, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(audit::filesByZ(c.files, "none"), c.text);
}

}  // namespace
