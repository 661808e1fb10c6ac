/*
 * Turns an audit run and its reconciliation into the ordered blocks of one report. reportDocument
 * picks the label set for the language, then appends the result of one builder after another, so
 * the order of its calls is the order on the page. The builders share no state: each fills a Table
 * of its own and moves it into the Block it returns, except details, which appends to the document
 * because its number of blocks depends on the journals. Text becomes a TextLine through line(),
 * which makes it valid UTF-8, so text in another code page must be converted before it gets there.
 */
#include "audit/reportdoc.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "audit/jsonwriter.h"
#include "audit/report.h"
#include "audit/reportlabels.h"
#include "codec/codepage.h"

namespace audit {

namespace {

TextLine line(std::string_view text, unsigned style = kPlain) {
  return {printableText(text), style};
}

// Makes one line of the whole text; a cell of several lines is built by filling Cell::lines by
// hand, as for the owner.
Cell cell(std::string_view text, unsigned style = kPlain, Shade shade = Shade::None) {
  return {{line(text, style)}, shade};
}

Block heading(const char* text) {
  return {Block::Kind::Heading, line(text), {}};
}

Block paragraph(std::string_view text, unsigned style = kPlain) {
  return {Block::Kind::Paragraph, line(text, style), {}};
}

// A table of labels and values, such as the title block.
class InfoTable {
 public:
  InfoTable() { table_.columns = {Width::Key, Width::Rest}; }
  InfoTable& row(const char* label, Cell value) {
    table_.rows.push_back({cell(label, kBold, Shade::Key), std::move(value)});
    return *this;
  }
  InfoTable& row(const char* label, std::string_view value, unsigned style = kPlain) {
    return row(label, cell(value, style));
  }
  // Moves the table out, so it must be the last call on an InfoTable.
  Block block() { return {Block::Kind::Table, {}, std::move(table_)}; }

 private:
  Table table_;
};

// Joins the items with the prefix before each: {3, 5} with "Z " gives "Z 3, Z 5". An empty vector
// gives the label for none, so a row is never left blank.
template <typename T>
std::string list(const std::vector<T>& items, const char* prefix, const Labels& l) {
  if (items.empty()) return l.none;
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ", ";
    if constexpr (std::is_same_v<T, std::string>)
      out += prefix + i;
    else
      out += prefix + std::to_string(i);
  }
  return out;
}

// A null record gives an empty string, which leaves the date cell blank.
std::string recordDate(const zrecord_t* r) {
  if (!r) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", r->day, r->month, r->year);
  return text;
}

// The signing day in local time, not UTC. Without a signature the result is empty, so that an
// unset time is not shown as a date.
std::string signedDate(const JournalReport& j) {
  if (!j.signatureSeen) return "";
  time_t t = static_cast<time_t>(j.signedAt);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%Y", &tm);
  return text;
}

// A row of the main table: a journal, or a Z record that has none.
struct Row {
  unsigned z;  // the Z number it stands for; ~0u for none
  // Points into run.journals, so the run must outlive the rows and its vector must not change;
  // null when the journal is missing.
  const JournalReport* journal;
};

// Orders journals and missing Z numbers as one sequence. A claimed Z of 0 or less becomes ~0u, the
// largest unsigned value, and so sorts last: claims 2, 0, 1 with Z 3 missing give 1, 2, 3, then
// the unnumbered one.
std::vector<Row> tableRows(const AuditRun& run, const Reconciliation& rec) {
  std::vector<Row> rows;
  for (const auto& j : run.journals)
    rows.push_back({j.claimedZ() > 0 ? static_cast<unsigned>(j.claimedZ()) : ~0u, &j});
  for (unsigned n : rec.missing) rows.push_back({n, nullptr});
  // Journals are by file name already; a stable sort keeps that order within one Z.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.z < b.z; });
  return rows;
}

// Bit i of the problems stands for problemCode(i), so codes come out lowest bit first, separated
// by spaces: bits 0 and 2 set give the codes of 0 and 2.
std::string problemCodes(const JournalReport& j) {
  std::string codes;
  for (int i = 0; i < kProblemCount; ++i)
    if (j.problems & (1u << i)) codes += (codes.empty() ? "" : " ") + std::string(problemCode(i));
  return codes;
}

Block titleBlock(const AuditRun& run, const Reconciliation& rec, const std::string& version,
                 const Labels& l) {
  const fiscalmemory_t& fm = run.printer.fm;
  InfoTable t;
  t.row(l.dkp, fm.dkp, kBold);
  // Empty owner lines are dropped; if none remains, a placeholder keeps the row from being blank.
  Cell owner;
  for (const auto& text : fm.owner)
    if (!text.empty()) owner.lines.push_back(line(cp852ToUtf8(text)));
  if (owner.lines.empty()) owner.lines.push_back(line(l.noOwner));
  t.row(l.owner, std::move(owner));
  t.row(l.taxId, fm.taxId);
  t.row(l.fingerprint, groupedFingerprint(run.printer.eprom.fingerprint), kMono);
  std::string digests = digestAlgorithms(run);
  // With key algorithm DSA-1024 and digests SHA1 the English row starts "DSA-1024, signatures
  // SHA1; " and ends with the legacy remark.
  t.row(l.algorithms, run.keyAlgorithm + ", " +
                          (digests.empty() ? std::string(l.noSignatures)
                                           : std::string(l.signaturesWith) + " " + digests) +
                          "; " + l.legacy);
  t.row(l.tool, "vamor-audit " + version + " (" + run.engine + ")");
  if (run.secondOpinion) {
    if (run.disagreements.empty())
      t.row(l.secondOpinion, run.secondEngine + " " + l.agrees);
    else
      t.row(l.secondOpinion,
            run.secondEngine + " " + l.disagrees + " " + list(run.disagreements, "", l), kBold);
  }
  t.row(l.time, isoTime(run.created));
  // The count comes from the records and the range from the reconciliation: "12 (Z 1-12)", or "1
  // (Z 7)" when first and last are equal. Without records only "0" is written, as there is no
  // range to show.
  std::string records = std::to_string(fm.closings.size());
  if (!fm.closings.empty())
    records += rec.first == rec.last
                   ? " (Z " + std::to_string(rec.first) + ")"
                   : " (Z " + std::to_string(rec.first) + "-" + std::to_string(rec.last) + ")";
  t.row(l.zRecords, records);
  t.row(l.journals, std::to_string(run.journals.size()));
  // These rows appear only after a visit to the printer; an audit of files alone leaves them out.
  if (const Visit& v = run.visit; v.made) {
    // Labels carry no Lang value, so the first letter of the language code, "sk" against "en",
    // tells which wording to ask for.
    t.row(l.cellsRead, cellsText(v, l.lang[0] == 's'));
    if (v.lineRate > 0) t.row(l.lineRate, std::to_string(v.lineRate) + " " + l.baud);
    t.row(l.fetched, filesByZ(v.fetched, l.none));
    t.row(l.held, filesByZ(v.held, l.none));
    std::vector<std::string> missed;
    for (const auto& m : v.notFetched) missed.push_back(m.file);
    t.row(l.notFetchedRow, list(missed, "", l), missed.empty() ? kPlain : kBold);
  }
  return t.block();
}

Block statementBox(const AuditRun& run, const Reconciliation& rec, Lang lang) {
  Table t;
  t.columns = {Width::Rest};
  t.rules = Rules::Thick;
  // The colour follows the exit status, where 0 is success, so the box and the program's result
  // agree.
  const Shade shade = exitStatus(run, rec) == 0 ? Shade::Ok : Shade::Bad;
  t.rows.push_back({cell(statement(run, rec, lang), kBold | kLarge, shade)});
  return {Block::Kind::Table, {}, std::move(t)};
}

Block verdictTable(const AuditRun& run, const Reconciliation& rec, Lang lang, const Labels& l) {
  Table t;
  // The verdict column takes what the short columns leave, and only it wraps.
  t.columns = {Width::Fit, Width::Fit, Width::Fit, Width::Fit, Width::Fit, Width::Fit, Width::Rest};
  // Six headers are split at spaces, the verdict's is added whole after the loop. Together they
  // must match the seven columns above.
  for (const char* h : {l.colZ, l.colDate, l.colFile, l.colChain, l.colSignature, l.colCross}) {
    // A header of two words on two lines, so that it is no wider than its column.
    Cell head{{}, Shade::Key};
    std::string_view words = h;
    // Each pass takes the word before the next space and drops it with the space: "Krížová
    // kontrola" gives two lines, while "Cross-check" has no space and stays on one.
    for (size_t at; (at = words.find(' ')) != std::string_view::npos; words.remove_prefix(at + 1))
      head.lines.push_back(line(words.substr(0, at), kBold));
    head.lines.push_back(line(words, kBold));
    t.header.push_back(std::move(head));
  }
  t.header.push_back(cell(l.colVerdict, kBold, Shade::Key));
  for (const Row& row : tableRows(run, rec)) {
    const JournalReport* j = row.journal;
    // A row without a journal is shaded like a bad one, since a missing journal is a finding too.
    const Shade shade = j && j->genuine() ? Shade::Ok : Shade::Bad;
    std::vector<Cell> cells;
    auto add = [&](std::string_view text, unsigned style = kPlain) {
      cells.push_back(cell(text, style, shade));
    };
    add(row.z == ~0u ? "?" : std::to_string(row.z));
    const zrecord_t* record = row.z == ~0u ? nullptr : run.printer.record(static_cast<int>(row.z));
    // The fiscal memory's date comes first; the signing date stands in only when there is no
    // record for this Z, and the cell is blank when neither is known.
    add(record ? recordDate(record) : j ? signedDate(*j) : "");
    if (!j) {
      add("\xE2\x80\x94");  // an em dash: no file
      // Blank chain, signature and cross-check cells keep the row at seven: Z, date, file, these
      // three and the verdict.
      for (int i = 0; i < 3; ++i) add("");
      cells.push_back({{line(l.missing, kBold), line(l.missingText)}, shade});
    } else if (!j->stored) {
      add(j->file, kMono);
      for (int i = 0; i < 3; ++i) add("");
      cells.push_back({{line(l.notFetched, kBold), line(reason(*j, lang))}, shade});
    } else {
      add(j->file, kMono);
      add(j->chainValid ? l.chainValid : l.chainBroken);
      // Tells a signature that was seen but does not hold from one that was not seen at all.
      add(j->signatureValid ? l.sigValid : j->signatureSeen ? l.sigInvalid : l.sigNone);
      add(j->crosscheckOk ? l.crossOk : l.crossFailed);
      // A genuine journal needs no explanation, so its verdict is one line; otherwise the reason
      // goes on a second line below it.
      if (j->genuine())
        add(l.genuine, kBold);
      else
        cells.push_back({{line(j->problems & kNotFetched ? l.notFetched : l.notTrustworthy, kBold),
                          line(reason(*j, lang))},
                         shade});
    }
    t.rows.push_back(std::move(cells));
  }
  return {Block::Kind::Table, {}, std::move(t)};
}

// Empty lists keep their row and read as none, so the report states that each check found nothing.
// The "Z " prefix marks the lists of Z numbers.
Block reconciliationTable(const Reconciliation& rec, const Labels& l) {
  return InfoTable()
      .row(l.recMissing, list(rec.missing, "Z ", l))
      .row(l.recDuplicates, list(rec.duplicates, "Z ", l))
      .row(l.recWithoutRecord, list(rec.withoutRecord, "", l))
      .row(l.recForeign, list(rec.foreign, "", l))
      .row(l.recGaps, list(rec.gaps, "Z ", l))
      .row(l.recTwice, list(rec.recordedTwice, "Z ", l))
      .block();
}

// Adds the heading, then two blocks, the file name and a table, for each journal that is not
// genuine.
void details(ReportDoc* doc, const AuditRun& run, Lang lang, const Labels& l) {
  doc->blocks.push_back(heading(l.details));
  bool any = false;
  for (const auto& j : run.journals) {
    if (j.genuine()) continue;
    any = true;
    doc->blocks.push_back(paragraph(j.file, kBold | kMono));
    InfoTable t;
    t.row(l.reason, reason(j, lang), kBold);
    t.row(l.problems, problemCodes(j), kMono);
    t.row(l.lastValid, std::to_string(j.lastValid));
    if (j.changedDocument) {
      char head[160];
      // The label is the format string and takes two long values, the document's number and then
      // its line. Text beyond 159 bytes is cut.
      std::snprintf(head, sizeof head, l.changedDocument, j.changedDocument, j.changedDocumentLine);
      std::string text = j.changedDocumentText;
      // Drops the leading spaces. Text of spaces alone gives npos, which min() limits to the
      // length, so all of it goes.
      text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
      // The journal's text is CP852 and must be converted here; printableText would read its high
      // bytes as Latin-1 and show wrong letters.
      t.row(head, cp852ToUtf8(text), kMono);
    }
    if (j.failedLine) {
      t.row(l.expectedDigest, j.chainStored, kMono);
      t.row(l.computedDigest, j.chainComputed, kMono);
    }
    if (j.signatureSeen) t.row(l.signedAt, isoTime(static_cast<time_t>(j.signedAt)));
    if (!j.detail.empty()) t.row(l.detail, j.detail);
    for (const auto& n : j.notes) t.row(l.note, n);
    doc->blocks.push_back(t.block());
  }
  if (!any) doc->blocks.push_back(paragraph(l.noDetails));
}

Block annex(const AuditRun& run, const Labels& l) {
  Table t;
  t.columns = {Width::Fit, Width::Rest};
  t.header = {cell(l.file, kBold, Shade::Key), cell("SHA-256", kBold, Shade::Key)};
  // An empty digest means that there was nothing to hash, and is written as unreadable rather than
  // left blank.
  auto row = [&](const std::string& file, const std::string& sha) {
    t.rows.push_back({cell(file, kMono), cell(sha.empty() ? l.unreadable : sha, kMono)});
  };
  row("eprom.bin", run.epromSha256);
  // Journals that were not stored have no local file, so the annex leaves them out.
  for (const auto& j : run.journals)
    if (j.stored) row(j.file, j.sha256);
  return {Block::Kind::Table, {}, std::move(t)};
}

Block signatureLines(const Labels& l) {
  Table t;
  t.columns = {Width::Rest, Width::Rest, Width::Rest};
  t.rules = Rules::None;
  std::vector<Cell> cells;
  for (const char* what : {l.performedBy, l.date, l.signature})
    cells.push_back(cell(std::string(what) + ": ____________________"));
  t.rows.push_back(std::move(cells));
  return {Block::Kind::Table, {}, std::move(t)};
}

}  // namespace

std::string printableText(std::string_view s) {
  std::string out;
  // A lower bound only: one input byte can become two or three in the output.
  out.reserve(s.size());
  forEachCharacter(
      s,
      [&](unsigned char c) {
        // Tab and line feed pass; a carriage return, for one, is replaced.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else if (c >= 0x80) {
          // Latin-1 values equal their code points, so two bytes hold them: 0xE9 gives 0xC0 | 3 =
          // 0xC3 and 0x80 | 0x29 = 0xA9.
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          out += static_cast<char>(c);
        }
      },
      [&](std::string_view sequence) { out += sequence; });
  return out;
}

ReportDoc reportDocument(const AuditRun& run, const Reconciliation& rec, const std::string& version,
                         Lang lang) {
  // Any language other than Slovak falls back to English.
  const Labels& l = lang == Lang::Sk ? kSlovak : kEnglish;
  ReportDoc doc;
  doc.lang = l.lang;
  // The title is a plain string and does not pass through line(), so it is cleaned here.
  doc.title = printableText(std::string(l.title) + " " + run.printer.fm.dkp);
  doc.blocks.push_back({Block::Kind::Title, line(l.title), {}});
  doc.blocks.push_back(titleBlock(run, rec, version, l));
  doc.blocks.push_back(heading(l.statement));
  doc.blocks.push_back(statementBox(run, rec, lang));
  doc.blocks.push_back(heading(l.table));
  doc.blocks.push_back(verdictTable(run, rec, lang, l));
  doc.blocks.push_back(heading(l.reconciliation));
  doc.blocks.push_back(reconciliationTable(rec, l));
  // Pushes its own heading, unlike the sections around it.
  details(&doc, run, lang, l);
  doc.blocks.push_back(heading(l.annex));
  doc.blocks.push_back(annex(run, l));
  doc.blocks.push_back(signatureLines(l));
  return doc;
}

}  // namespace audit
