// Printer scenarios: each a directory made here from printers of the data maker, audited
// by vamor-audit as a process, its exit status, statement and JSON fields compared.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "audit/tests/audit_support.h"

namespace {

using namespace audit_support;

// The fields of readReport are compared as raw JSON text, so an expected string needs its quotes:
// abc becomes "abc". Nothing is escaped here, so s must hold no quote, backslash or control
// character.
std::string asJson(const std::string& s) {
  return "\"" + s + "\"";
}

// Line numbers of a journal that a change at `changed` (from 1) makes the chain report:
// the chain digest lines around it, and the document entry it stands in.
struct ChainSpot {
  // The defaults describe a change before the first chain digest: no valid digest line yet, and
  // the first document.
  long lastValid = 0, failed = 0, document = 1, documentLine = 0;
};

ChainSpot spotOf(const std::vector<std::string>& lines, long changed) {
  ChainSpot s;
  long previous = 0;
  for (long n = 1; n <= static_cast<long>(lines.size()); ++n) {
    if (lines[n - 1].rfind("@REGX=", 0) != 0) continue;
    // A digest standing exactly on `changed` would still count as valid, so callers pass the
    // number of an ordinary text line.
    if (n > changed) {
      s.failed = n;
      break;
    }
    previous = n;
    ++s.document;
  }
  s.lastValid = previous;
  // After a chain digest: a separator, then the next document's first line.
  s.documentLine = previous + 2;
  return s;
}

// Fixture that makes its printers once for the whole suite and gives each test its own directory
// to damage. Tests write only below work_; the shared printers are read as sources and must stay
// as they were made, because later tests build on them.
class Scenario : public ::testing::Test {
 public:
  // Runs once, before the first test. printer_ and longer_ share seed 3, so the sixth journal of
  // longer_ verifies under the key of printer_ although that one closed only five days. Seed 4
  // gives a printer whose journals do not verify under that key.
  static void SetUpTestSuite() {
    dir_ = new TempDir("audit-scenario");
    printer_ = new Printer(makePrinter(dir_->path() / "p5", {"--days", "5", "--seed", "3"}));
    longer_ = new Printer(makePrinter(dir_->path() / "p6", {"--days", "6", "--seed", "3"}));
    other_ = new Printer(makePrinter(dir_->path() / "other", {"--days", "3", "--seed", "4"}));
  }
  static void TearDownTestSuite() {
    delete printer_;
    delete longer_;
    delete other_;
    delete dir_;
  }

  // Called by the framework before each test, and again by the tests that loop over cases, to
  // start from an unchanged directory. The new TempDir is built before the assignment destroys the
  // old one, so for a moment both exist.
  void SetUp() override {
    work_ = std::make_unique<TempDir>("audit-case");
    dir = auditDir(*printer_, work_->path() / "printer");
    // The first 16 characters of a journal's file name are the part that the printer's journals
    // share; name() puts the day's number behind them.
    dkp = printer_->journals[0].filename().string().substr(0, 16);
  }
  // Journal file name for a Z number, padded to four digits: 3 gives dkp followed by -0003.ej. The
  // file need not exist, which lets tests name journals they are about to add.
  std::string name(int z) const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%04d.ej", z);
    return dkp + buf;
  }
  fs::path journal(int z) const { return dir / name(z); }
  // Path of a journal's field in the flattened report. The report goes by file name, so a renamed
  // journal is looked up under its new number, and a gzip file needs its .gz added by hand.
  std::string key(int z, const std::string& field) const {
    return "journals/" + name(z) + "/" + field;
  }
  // Audits the directory with a JSON report; the report's fields, or none if not written.
  std::map<std::string, std::string> run(RunResult* r, std::vector<std::string> options = {}) {
    // The report stands beside the audited directory, not in it, so it is never an input itself.
    // The path is the same for every run of one SetUp: a report left by an earlier run would be
    // read again if a later run wrote none, so a test that expects no report must call SetUp
    // first.
    fs::path json = work_->path() / "report.json";
    options.insert(options.begin(), {std::string("--json"), json.string()});
    *r = audit(dir, options);
    return fs::exists(json) ? readReport(json) : std::map<std::string, std::string>{};
  }

  // Shared by the whole suite and created in SetUpTestSuite, since a static member outlives the
  // fixture object that each test gets.
  static TempDir* dir_;
  static Printer *printer_, *longer_, *other_;
  // Owns the test's directory and everything written beside it; dir points into it and is set anew
  // together with it.
  std::unique_ptr<TempDir> work_;
  fs::path dir;
  std::string dkp;
};

TempDir* Scenario::dir_ = nullptr;
Printer* Scenario::printer_ = nullptr;
Printer* Scenario::longer_ = nullptr;
Printer* Scenario::other_ = nullptr;

// Checks a journal that must have passed in every respect; prefix is its report path with the
// closing slash. It reads through at(), so a field missing from the report throws and fails the
// test, where operator[] would put in an empty string.
void expectGenuine(const std::map<std::string, std::string>& rep, const std::string& prefix) {
  EXPECT_EQ(rep.at(prefix + "verdict"), "\"genuine\"") << prefix;
  EXPECT_EQ(rep.at(prefix + "problems"), "[]") << prefix;
  EXPECT_EQ(rep.at(prefix + "chain_valid"), "true") << prefix;
  EXPECT_EQ(rep.at(prefix + "signature_valid"), "true") << prefix;
  EXPECT_EQ(rep.at(prefix + "crosscheck_ok"), "true") << prefix;
  EXPECT_EQ(rep.at(prefix + "first_changed_document"), "null") << prefix;
}

// The baseline the damage tests depart from: an untouched printer must give status 0, and its
// fingerprint, hashes and signing times must agree with values got independently of the audit.
TEST_F(Scenario, CompleteAndGenuine) {
  RunResult r;
  auto rep = run(&r);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(splitLines(r.out).back(), "Z 1-5: 5 genuine; complete");
  EXPECT_EQ(rep["schema"], "\"vamor-audit/1\"");
  EXPECT_EQ(rep["tool/name"], "\"vamor-audit\"");
  EXPECT_EQ(rep["verdict"], "\"genuine_and_complete\"");
  EXPECT_EQ(rep["statement"], "\"Z 1-5: 5 genuine; complete\"");
  EXPECT_EQ(rep["missing_journals"], "[]");
  EXPECT_EQ(rep["duplicate_journals"], "[]");
  EXPECT_EQ(rep["printer/dkp"], asJson(dkp));
  EXPECT_EQ(rep["printer/key_algorithm"], "\"DSA-1024\"");
  EXPECT_EQ(rep["printer/digest_algorithm"], "\"SHA-1\"");
  EXPECT_EQ(rep["printer/z_records"], "5");
  // In the pattern d stands for any digit and + for either sign of the zone offset; other
  // characters, the JSON quotes included, must match exactly. The time of the run itself cannot be
  // predicted, so only its form is checked.
  const std::string created = rep["created"], form = "\"dddd-dd-ddTdd:dd:dd+dd:dd\"";
  // Has to stop the test on a mismatch, because the loop below indexes `created` by the length of
  // the pattern.
  ASSERT_EQ(created.size(), form.size()) << created;
  for (size_t i = 0; i < form.size(); ++i)
    EXPECT_TRUE(form[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(created[i]))
                : form[i] == '+' ? created[i] == '+' || created[i] == '-'
                                 : created[i] == form[i])
        << created;

  // The fingerprint as ostrel-sk prints it, the hashes as sha256sum computes them.
  std::string ostrel = kBin + "/ostrel-sk";
  std::vector<std::string> exported =
      splitLines(runIn(dir, {ostrel.c_str(), "-k", "eprom.bin"}).out);
  // The fingerprint is spread over the third and fourth lines of the output: the first four
  // characters of the third are skipped, the rest joined and the blanks taken out, to match the
  // unspaced form in the report.
  std::string fp = exported[2].substr(4) + exported[3];
  fp.erase(std::remove(fp.begin(), fp.end(), ' '), fp.end());
  EXPECT_EQ(rep["printer/key_fingerprint"], asJson(fp));
  std::vector<std::string> sums = {"sha256sum", "eprom.bin"};
  for (int z = 1; z <= 5; ++z) sums.push_back(name(z));
  std::vector<std::string> summed = splitLines(runIn(dir, sums).out);
  // One line for eprom.bin and one for each of the five journals; fewer would mean that sha256sum
  // could not read a file.
  ASSERT_EQ(summed.size(), 6u);
  for (const auto& line : summed) {
    // A sha256sum line is 64 hex digits, two separating characters and the name, which therefore
    // starts at offset 66.
    std::string file = line.substr(66);
    std::string path =
        file == "eprom.bin" ? "inputs/eprom.bin/sha256" : "inputs/" + file + "/sha256";
    EXPECT_EQ(rep[path], asJson(line.substr(0, 64))) << file;
  }

  for (int z = 1; z <= 5; ++z) {
    expectGenuine(rep, "journals/" + name(z) + "/");
    EXPECT_EQ(rep[key(z, "z")], std::to_string(z));
    // Signed when the day was closed, in the printer's own time.
    std::string closed =
        splitLines(readFile(journal(z))).back();  // "Closed: 2012.06.20 09:14:05 CEST"
    // Cuts the closing line at fixed offsets: year at 8, month at 13, day at 16, time at 19, zone
    // at 28. The line quoted above becomes 2012-06-20T09:14:05+02:00; a zone other than CEST is
    // taken as +01:00.
    std::string iso = closed.substr(8, 4) + "-" + closed.substr(13, 2) + "-" +
                      closed.substr(16, 2) + "T" + closed.substr(19, 8) +
                      (closed.substr(28) == "CEST" ? "+02:00" : "+01:00");
    EXPECT_EQ(rep[key(z, "signed_at")], asJson(iso));
  }
  // Written through a temporary name beside it, nothing left over.
  for (const auto& e : fs::directory_iterator(work_->path()))
    EXPECT_EQ(e.path().filename().string().find(".report.json."), std::string::npos);
}

// Changes one digit of a total in journal 3 and expects the report to place the damage in the
// right document, while the other four journals stay genuine.
TEST_F(Scenario, OneJournalTampered) {
  std::vector<std::string> lines = splitLines(readFile(journal(3)));
  long changed = 0;
  for (long n = 1; n <= static_cast<long>(lines.size()) && !changed; ++n)
    if (lines[n - 1].rfind("SPOLU", 0) == 0) changed = n;
  // Without a total line there is nothing to change, and the search below would have no place to
  // start from.
  ASSERT_GT(changed, 0);
  std::string text = readFile(journal(3));
  size_t at = text.find("SPOLU");
  size_t digit = text.find_first_of("0123456789", at);
  // One digit replaces another, 9 turning into 0, so neither the length nor the line numbers move.
  // That is why spotOf may work on the lines read before the change.
  text[digit] = text[digit] == '9' ? '0' : static_cast<char>(text[digit] + 1);
  writeFile(journal(3), text);
  ChainSpot spot = spotOf(lines, changed);

  RunResult r;
  auto rep = run(&r);
  EXPECT_EQ(r.status, 2);
  // The line named is the chain digest that no longer fits, which stands after the changed line,
  // not the changed line itself.
  std::string why = "chain broken at line " + std::to_string(spot.failed) + ", document " +
                    std::to_string(spot.document);
  EXPECT_EQ(rep["statement"], asJson("Z 1-5: 4 genuine; Z 3: NOT TRUSTWORTHY (" + why + ")"));
  EXPECT_EQ(splitLines(r.out).back(), "Z 1-5: 4 genuine; Z 3: NOT TRUSTWORTHY (" + why + ")");
  EXPECT_EQ(rep["verdict"], "\"problems_found\"");
  EXPECT_EQ(rep[key(3, "verdict")], "\"not_trustworthy\"");
  // One change breaks both proofs, since the chain and the signature cover the same text. Lists
  // are compared as raw text, so the order of the problems counts as well.
  EXPECT_EQ(rep[key(3, "problems")], R"(["chain_broken", "bad_signature"])");
  EXPECT_EQ(rep[key(3, "chain_valid")], "false");
  EXPECT_EQ(rep[key(3, "last_valid_line")], std::to_string(spot.lastValid));
  EXPECT_EQ(rep[key(3, "first_changed_document/number")], std::to_string(spot.document));
  EXPECT_EQ(rep[key(3, "first_changed_document/line")], std::to_string(spot.documentLine));
  std::string first = rep[key(3, "first_changed_document/first_line")];
  std::string owner = rep["printer/owner"];  // ["name", "address", "id"]
  // Both sides are brought to a quoted name without padding. From ["ABC", "x", "y"] the closing
  // quote of the name is at index 5, and five characters from index 1 are "ABC" with its quotes; a
  // first line of "   ABC" loses its leading quote and blanks and gets the quote back.
  EXPECT_EQ("\"" + first.substr(first.find_first_not_of("\" ")),
            owner.substr(1, owner.find("\", ")));
  EXPECT_EQ(rep[key(3, "signature_valid")], "false");
  EXPECT_EQ(rep[key(3, "crosscheck_ok")], "false");
  for (int z : {1, 2, 4, 5}) expectGenuine(rep, "journals/" + name(z) + "/");
}

// Each case changes the directory and names what the report then says.
struct Case {
  const char* name;
  // Gets the fixture after a fresh SetUp and may change any file in its directory, but not the
  // shared printers.
  std::function<void(Scenario*)> change;
  int status;
  // Left empty where the wording is not compared, as for the truncated download.
  std::string statement;                      // after "Z 1-5: "
  std::map<std::string, std::string> fields;  // paths relative to the journal named by z
  // Number in the file name of the journal whose fields are checked, not necessarily the Z number
  // inside it; 0 where no fields are listed.
  int z;
};

// Runs each kind of mismatch between journals and fiscal memory on its own. The lambdas ahead of
// the table make the changes that need more than one call or a shared printer.
TEST_F(Scenario, ReconciliationAndDamage) {
  // Only the name changes, so chain and signature still hold and the fault shows in the comparison
  // of label 2 with name 7.
  auto rename = [](Scenario* s) { fs::rename(s->journal(2), s->dir / s->name(7)); };
  // The third journal of the other printer takes the place of this printer's third. Its chain is
  // intact in itself; what gives it away is the signature, which does not verify under this
  // printer's key.
  auto foreign = [](Scenario* s) {
    fs::copy_file(other_->journals[2], s->journal(3), fs::copy_options::overwrite_existing);
  };
  auto forged = [](Scenario* s) {
    // Day 4's text under day 5's signature block: a genuine signature of another text.
    std::vector<std::string> day4 = splitLines(readFile(s->journal(4)));
    std::vector<std::string> day5 = splitLines(readFile(s->journal(5)));
    // Index of the line that opens the signature block, counted from 0; the text lies before it,
    // the signature from it on.
    auto block = [](const std::vector<std::string>& l) {
      return std::find(l.begin(), l.end(), "-----BEGIN PGP SIGNATURE-----") - l.begin();
    };
    long a = block(day4), b = block(day5);
    std::string text;
    // splitLines takes the line ends off, so they are put back as CR LF, the form the journals are
    // written in.
    for (long i = 0; i < a; ++i) text += day4[i] + "\r\n";
    for (long i = b; i < static_cast<long>(day5.size()); ++i) text += day5[i] + "\r\n";
    writeFile(s->journal(4), text);
  };
  auto truncated = [](Scenario* s) {
    std::string text = readFile(s->journal(5));
    writeFile(s->journal(5), text.substr(0, text.size() / 2));
  };
  // Adds a sixth day to a printer whose fiscal memory ends at Z 5. The seed is the same, so the
  // signature holds and only the missing record can speak against the journal.
  auto extraRecord = [](Scenario* s) { fs::copy_file(longer_->journals[5], s->dir / s->name(6)); };
  auto gap = [](Scenario* s) {
    // Z record 3 gone from the fiscal memory: its cell made empty.
    std::string image = readFile(s->dir / "eprom.bin");
    for (size_t cell = 0; cell < 4032; ++cell) {
      unsigned char* c = reinterpret_cast<unsigned char*>(&image[cell * 128]);
      // A cell is 128 bytes. The one wanted has 2 in the low half of byte 7 and the number 3 in
      // bytes 8 and 9, low byte first. Only that low half is cleared; the high half of the byte
      // and the rest of the cell stay as they were.
      if ((c[7] & 0x0F) == 2 && c[8] == 3 && c[9] == 0) c[7] &= 0xF0;
    }
    writeFile(s->dir / "eprom.bin", image);
  };
  auto appended = [](Scenario* s) {
    std::string genuine = readFile(s->journal(1));
    // Repeats the file from its signed message on, so that a complete second message follows the
    // closing lines of the first.
    writeFile(s->journal(1), genuine + genuine.substr(genuine.find("-----BEGIN PGP SIGNED")));
  };
  auto keyBlock = [](Scenario* s) {
    // Right behind the signature block, before the closing lines.
    std::string text = readFile(s->journal(2));
    // The search for the line end starts at the closing armor line, and the 1 steps past the
    // newline, so the block begins on a line of its own.
    size_t end = text.find('\n', text.find("-----END PGP SIGNATURE-----")) + 1;
    text.insert(end,
                "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmQGi\r\n=AAAA\r\n"
                "-----END PGP PUBLIC KEY BLOCK-----\r\n");
    writeFile(s->journal(2), text);
  };

  // In each entry the members follow the order of Case: name, change, status, statement, fields,
  // z. Every case expects status 2, the status of an audit that ran and found problems, as against
  // 1 for one that could not be done.
  const std::vector<Case> cases = {
      {"one missing",
       [](Scenario* s) { fs::remove(s->journal(4)); },
       2,
       "4 genuine; Z 4: journal missing",
       {},
       0},
      {"one renamed",
       rename,
       2,
       "4 genuine; Z 2: NOT TRUSTWORTHY (Z number of label (2) and name (7) differ)",
       {{"problems", R"(["z_mismatch"])"},
        {"z", "2"},
        {"crosscheck_ok", "false"},
        {"chain_valid", "true"},
        {"signature_valid", "true"}},
       7},
      {"one of another printer",
       foreign,
       2,
       "4 genuine; Z 3: NOT TRUSTWORTHY (journal of another printer)",
       {{"problems", R"(["bad_signature", "sighash_mismatch", "foreign_printer"])"},
        {"chain_valid", "true"},
        {"signature_valid", "false"}},
       3},
      {"a forged signature block",
       forged,
       2,
       "4 genuine; Z 4: NOT TRUSTWORTHY (bad signature)",
       {{"problems", R"(["bad_signature", "sighash_mismatch"])"},
        {"chain_valid", "true"},
        {"crosscheck_ok", "false"}},
       4},
      {"a truncated download",
       truncated,
       2,
       "",
       {{"problems", R"(["unreadable"])"}, {"z", "null"}},
       5},
      {"a journal with no Z record",
       extraRecord,
       2,
       "5 genuine; Z 6: NOT TRUSTWORTHY (no Z record)",
       {{"problems", R"(["no_z_record"])"},
        {"chain_valid", "true"},
        {"signature_valid", "true"},
        {"crosscheck_ok", "false"}},
       6},
      {"a gap in the fiscal memory's Z records",
       gap,
       2,
       "4 genuine; Z 3: NOT TRUSTWORTHY (no Z record); Z 3: no Z record in the fiscal memory",
       {{"problems", R"(["no_z_record"])"}},
       3},
      {"a second message after the closing line",
       appended,
       2,
       "4 genuine; Z 1: NOT TRUSTWORTHY (more than its one signed message)",
       {{"problems", R"(["bad_signature", "extra_signed_content"])"}, {"chain_valid", "false"}},
       1},
      {"a key block between the signature and the closing line",
       keyBlock,
       2,
       "4 genuine; Z 2: NOT TRUSTWORTHY (more than its one signed message)",
       {{"problems", R"(["bad_signature", "extra_signed_content"])"},
        {"detail", R"("more than one message")"},
        {"z", "2"}},
       2},
  };
  for (const Case& c : cases) {
    // Without a fresh directory the damage of one case would carry over into the next and change
    // its statement.
    SetUp();
    c.change(this);
    RunResult r;
    auto rep = run(&r);
    EXPECT_EQ(r.status, c.status) << c.name << r.out << r.err;
    if (!c.statement.empty()) {
      EXPECT_EQ(rep["statement"], asJson("Z 1-5: " + c.statement)) << c.name;
    }
    for (const auto& [field, value] : c.fields)
      EXPECT_EQ(rep[key(c.z, field)], value) << c.name << " " << field;
    // A journal of another printer must also be listed by file name at the top of the report; the
    // case is recognized by its expected problems.
    if (c.fields.count("problems") &&
        c.fields.at("problems").find("foreign") != std::string::npos) {
      EXPECT_EQ(rep["foreign_journals"], "[\"" + name(c.z) + "\"]") << c.name;
    }
  }
}

// However many workers share the journals, the report is the same.
TEST_F(Scenario, ThreadsChangeNothing) {
  // One cut journal and one removed leave four files in different states, so the order in which
  // workers finish has something to disturb.
  writeFile(journal(2), readFile(journal(2)).substr(0, 3000));
  fs::remove(journal(4));
  std::map<std::string, std::string> reports[3];
  // One worker, fewer workers than journals, and more workers than the four journals left.
  const char* jobs[] = {"1", "2", "7"};
  for (int i = 0; i < 3; ++i) {
    RunResult r;
    reports[i] = run(&r, {"-j", jobs[i]});
    EXPECT_EQ(r.status, 2);
    // The time of the run is the one field that may differ between the reports.
    reports[i].erase("created");
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(reports[0], reports[2]);
  EXPECT_EQ(reports[0]["missing_journals"], "[4]");
}

// The printable forms beside the text and the JSON, which stay as they were; an explicit
// --lang also sets the language of the statement line.
TEST_F(Scenario, HtmlAndPdfBesideTheOtherOutputs) {
  std::string text = readFile(journal(3));
  size_t digit = text.find_first_of("0123456789", text.find("SPOLU"));
  text[digit] = text[digit] == '9' ? '0' : static_cast<char>(text[digit] + 1);
  writeFile(journal(3), text);
  RunResult plain;
  // The run without printable forms gives the text and the fields that the second run must repeat.
  auto before = run(&plain, {"-v"});
  const fs::path html = work_->path() / "r.html", pdf = work_->path() / "r.pdf";
  const std::string h = html.string(), p = pdf.string();
  RunResult both;
  auto after = run(&both, {"-v", "--html", h.c_str(), "--pdf", p.c_str()});
  EXPECT_EQ(both.status, 2) << both.err;
  EXPECT_EQ(both.out, plain.out);
  EXPECT_EQ(both.err, "");  // nothing of Qt's on standard error
  before.erase("created");
  after.erase("created");
  EXPECT_EQ(after, before);
  const std::string page = readFile(html);
  // With no --lang the page is in Slovak, while the text output above is unchanged from the run
  // without a page.
  EXPECT_NE(page.find("<html lang=\"sk\">"), std::string::npos);
  for (int z = 1; z <= 5; ++z) EXPECT_NE(page.find(name(z)), std::string::npos) << z;
  EXPECT_NE(page.find("Z 1-5: 4 pravé; Z 3: NEDÔVERYHODNÝ (reťazec porušený na riadku"),
            std::string::npos);
  // The PDF is checked through its extracted text, which the last argument sends to standard
  // output.
  RunResult pages = runIn(work_->path(), {"pdftotext", p.c_str(), "-"});
  EXPECT_NE(pages.out.find("NEDÔVERYHODNÝ"), std::string::npos) << pages.err;

  const std::pair<const char*, const char*> langs[] = {
      {"en", "Z 1-5: 4 genuine; Z 3: NOT TRUSTWORTHY (chain broken at line"},
      {"sk", "Z 1-5: 4 pravé; Z 3: NEDÔVERYHODNÝ (reťazec porušený na riadku"}};
  for (const auto& [lang, said] : langs) {
    RunResult r = audit(dir, {"-q", "--lang", lang, "--html", h.c_str()});
    // rfind with position 0 tests for a prefix, so the line number that follows in the statement
    // stays open.
    EXPECT_EQ(r.out.rfind(said, 0), 0u) << r.out;
    EXPECT_NE(readFile(html).find(std::string("<html lang=\"") + lang + "\">"), std::string::npos);
  }
  RunResult bad = audit(dir, {"--lang", "de"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "vamor-audit: --lang wants sk or en, not de\n");
  const std::string nowhere = (work_->path() / "none" / "r.pdf").string();
  RunResult unwritable = audit(dir, {"-q", "--pdf", nowhere.c_str()});
  // Journal 3 is still the changed one here, yet the status is 1 and not 2: an output that cannot
  // be written outranks the audit's finding.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err.rfind("vamor-audit: " + nowhere + ": ", 0), 0u) << unwritable.err;
}

// Three harmless differences, one to a journal: bare LF line ends, blanks added or removed at line
// ends, and gzip. The result must be the same as for the untouched files.
TEST_F(Scenario, LineEndsTrailingBlanksAndGzipKeepAJournalGenuine) {
  std::string one = readFile(journal(1));
  std::string lf;
  for (char c : one)
    if (c != '\r') lf += c;
  writeFile(journal(1), lf);
  std::string two = readFile(journal(2));
  // The insertion pushes the match three characters on, to at + 3. Going on from at + 5 starts at
  // its @, past the CR LF, so the same place is not found again and the loop ends.
  for (size_t at = 0; (at = two.find("\r\n@REG", at)) != std::string::npos; at += 5)
    two.insert(at, " \t ");  // blanks after the last line of each document's frame
  // Takes away the blank after MF. The place then no longer matches, so the search may go on from
  // the same position.
  for (size_t at = 0; (at = two.find("MF \r\n", at)) != std::string::npos;) two.erase(at + 2, 1);
  writeFile(journal(2), two);
  // gzip replaces the file by one with .gz added, which is the name the report then uses.
  ASSERT_EQ(runIn(dir, {"gzip", name(3).c_str()}).status, 0);  // as download -z fetches it

  RunResult r;
  auto rep = run(&r, {"-q"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Z 1-5: 5 genuine; complete\n");
  expectGenuine(rep, "journals/" + name(1) + "/");
  expectGenuine(rep, "journals/" + name(2) + "/");
  expectGenuine(rep, "journals/" + name(3) + ".gz/");
  EXPECT_EQ(rep["journals/" + name(3) + ".gz/z"], "3");
}

// A signed message longer than a worker holds (1 MiB) is read again from the file for the
// signature engine, a gzip file inflated anew: armor header lines, which no signature
// covers, make a genuine journal that long.
TEST_F(Scenario, AMessageLongerThanAWorkerHoldsIsReadAgainPlainAndGzip) {
  // 1,200,000 bytes are more than the 1,048,576 of 1 MiB. They are made of many short lines
  // because a single line longer than 65536 bytes would make the journal unreadable.
  std::string comments;
  for (int i = 0; comments.size() < 1200000; ++i)
    comments += "Comment: " + std::to_string(i) + " " + std::string(60, 'c') + "\r\n";
  for (int z : {2, 3}) {
    std::string text = readFile(journal(z));
    // Goes in front of the Version line, among the armor header lines of the signature block and
    // so outside the signed text.
    text.insert(text.find("Version: "), comments);
    writeFile(journal(z), text);
  }
  ASSERT_EQ(runIn(dir, {"gzip", name(3).c_str()}).status, 0);

  RunResult r;
  // gpg judges the same journals, so an empty list of disagreements confirms that the long
  // messages reached both engines whole.
  auto rep = run(&r, {"-q", "--gpg"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Z 1-5: 5 genuine; complete\n");
  expectGenuine(rep, "journals/" + name(2) + "/");
  expectGenuine(rep, "journals/" + name(3) + ".gz/");
  EXPECT_EQ(rep["second_opinion/disagreements"], "[]");
}

// Files that are no journal: each unreadable with its reason, the others still audited.
TEST_F(Scenario, BadInputIsNamedNeverFatal) {
  writeFile(dir / (dkp + "-0011.ej"), "");
  writeFile(dir / "notes.ej", "not a journal at all\n");
  // One line without an end, well above the limit of 65536 bytes, so the reader has to give up
  // instead of collecting it.
  writeFile(dir / (dkp + "-0012.ej"), std::string(200000, 'a'));
  std::string gz = readFile(printer_->journals[0]);
  writeFile(dir / "g.ej", gz);
  ASSERT_EQ(runIn(dir, {"gzip", "g.ej"}).status, 0);
  std::string packed = readFile(dir / "g.ej.gz");
  // A gzip trailer is 8 bytes, so cutting 40 takes part of the compressed data too.
  writeFile(dir / "g.ej.gz", packed.substr(0, packed.size() - 40));
  // A directory whose name looks like a journal's must be reported like an unreadable file and not
  // end the run.
  fs::create_directory(dir / "folder.ej");
  writeFile(dir / (dkp + "-0000.ej"), "the key entry's name: never audited");
  writeFile(dir / "readme.txt", "ignored");

  // gpg, asked too, judges every signature as the audit does, these files included.
  RunResult r;
  auto rep = run(&r, {"--gpg"});
  EXPECT_EQ(r.status, 2) << r.err;
  const std::pair<std::string, std::string> expected[] = {
      {dkp + "-0011.ej", "the file is empty"},
      {"notes.ej", "no signed message"},
      {dkp + "-0012.ej", "line 1 is longer than 65536 bytes"},
      {"g.ej.gz", "damaged gzip data"},
      {"folder.ej", "Is a directory"},
  };
  for (const auto& [file, detail] : expected) {
    EXPECT_EQ(rep["journals/" + file + "/problems"], R"(["unreadable"])") << file;
    EXPECT_EQ(rep["journals/" + file + "/detail"], asJson(detail)) << file;
  }
  // Absence is tested with count, since operator[] would create the very entry that must not be
  // there.
  EXPECT_EQ(rep.count("journals/" + dkp + "-0000.ej/verdict"), 0u);
  EXPECT_EQ(rep["second_opinion/disagreements"], "[]");
  EXPECT_EQ(rep.count("journals/readme.txt/verdict"), 0u);
  for (int z = 1; z <= 5; ++z) expectGenuine(rep, "journals/" + name(z) + "/");
}

TEST_F(Scenario, NoAuditWithoutAFiscalMemoryToStandOn) {
  std::string image = readFile(dir / "eprom.bin");
  std::string noKey = image;
  // Clears cells 4080 to 4087, that is 1024 bytes from offset 522240, and leaves the length of the
  // image as it was.
  std::fill(noKey.begin() + 4080 * 128, noKey.begin() + 4088 * 128, '\0');
  struct {
    const char* name;
    // The lambdas capture by reference, so `dir` is looked up when they are called and means the
    // directory of the latest SetUp.
    std::function<void()> change;
    const char* says;
  } cases[] = {
      {"no eprom.bin", [&] { fs::remove(dir / "eprom.bin"); }, "No such file or directory"},
      {"a cut image", [&] { writeFile(dir / "eprom.bin", image.substr(0, 100)); },
       "image shorter than 128 bytes"},
      {"no key package", [&] { writeFile(dir / "eprom.bin", noKey); }, "key"},
  };
  for (auto& c : cases) {
    SetUp();
    c.change();
    RunResult r;
    auto rep = run(&r);
    EXPECT_EQ(r.status, 1) << c.name;
    // An audit that cannot start leaves no report at all, not even a partial one. The fresh SetUp
    // makes this check sound, since no earlier report can be lying there.
    EXPECT_TRUE(rep.empty()) << c.name;
    EXPECT_NE(r.err.find("eprom.bin"), std::string::npos) << c.name << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << r.err;
  }
  // Brings back a whole eprom.bin, so the failure that follows can come only from the worker count
  // of 0.
  SetUp();
  RunResult usage = audit(dir, {"-j", "0"});
  EXPECT_EQ(usage.status, 1);
  std::string tool = kBin + "/vamor-audit";
  RunResult help = runIn(work_->path(), {tool.c_str(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: vamor-audit [options] DIR", 0), 0u) << help.out;
  RunResult version = runIn(work_->path(), {tool.c_str(), "--version"});
  EXPECT_EQ(version.status, 0);
  // Only the beginning is compared, which leaves the version of the RNP library open.
  EXPECT_EQ(version.out.rfind("vamor-audit 1.0.0 (RNP ", 0), 0u) << version.out;
  fs::path unwritable = work_->path() / "no-such-dir" / "r.json";
  std::string u = unwritable.string();
  EXPECT_EQ(audit(dir, {"--json", u.c_str()}).status, 1);
}

}  // namespace

namespace {

// A printer signing with SHA-1 today: genuine under the audit's legacy policy, and gpg
// agrees.
TEST(RecentPrinter, Sha1SignaturesOfTodayAreAcceptedAndSaidSo) {
  TempDir work("audit-recent");
  // Two days from 2025-10-20 stay within October, which the comparison of signing dates below
  // relies on.
  Printer p = makePrinter(work.path() / "printer",
                          {"--days", "2", "--seed", "8", "--start-date", "2025-10-20"});
  fs::path dir = auditDir(p, work.path() / "audit");
  fs::path json = work.path() / "r.json";
  std::string j = json.string();
  RunResult r = audit(dir, {"--gpg", "--json", j.c_str()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto rep = readReport(json);
  EXPECT_EQ(rep["printer/key_algorithm"], "\"DSA-1024\"");
  EXPECT_EQ(rep["printer/digest_algorithm"], "\"SHA-1\"");
  EXPECT_NE(rep["policy/legacy_cryptography"].find("SHA-1 accepted at any signature date"),
            std::string::npos);
  EXPECT_EQ(rep["second_opinion/disagreements"], "[]");
  // The first nine characters are the opening JSON quote and the year and month with their dashes.
  for (const auto& journal : p.journals)
    EXPECT_EQ(rep["journals/" + journal.filename().string() + "/signed_at"].substr(0, 9),
              "\"2025-10-");
  EXPECT_NE(r.out.find("accepted as legacy cryptography for this key only"), std::string::npos);
}

}  // namespace
