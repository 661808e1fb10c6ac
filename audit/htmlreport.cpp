#include "htmlreport.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cp852.h"
#include "json.h"

namespace audit {

namespace {

// Every label of the page in each language.
struct Labels {
  const char* lang;
  const char* title;
  const char* dkp;
  const char* owner;
  const char* noOwner;
  const char* taxId;
  const char* fingerprint;
  const char* algorithms;
  const char* signaturesWith;
  const char* noSignatures;
  const char* legacy;
  const char* tool;
  const char* secondOpinion;
  const char* agrees;
  const char* disagrees;
  const char* time;
  const char* zRecords;
  const char* journals;
  const char* statement;
  const char* table;
  const char* colZ;
  const char* colDate;
  const char* colFile;
  const char* colChain;
  const char* colSignature;
  const char* colCross;
  const char* colVerdict;
  const char* chainValid;
  const char* chainBroken;
  const char* sigValid;
  const char* sigInvalid;
  const char* sigNone;
  const char* crossOk;
  const char* crossFailed;
  const char* genuine;
  const char* notTrustworthy;
  const char* missing;
  const char* missingText;
  const char* reconciliation;
  const char* recMissing;
  const char* recDuplicates;
  const char* recWithoutRecord;
  const char* recForeign;
  const char* recGaps;
  const char* recTwice;
  const char* none;
  const char* details;
  const char* noDetails;
  const char* problems;
  const char* reason;
  const char* lastValid;
  const char* changedDocument;  // number, line
  const char* firstLine;
  const char* expectedDigest;
  const char* computedDigest;
  const char* signedAt;
  const char* detail;
  const char* note;
  const char* annex;
  const char* file;
  const char* unreadable;
  const char* performedBy;
  const char* date;
  const char* signature;
};

constexpr Labels kSlovak = {
    "sk",
    "Správa o overení kontrolných záznamov fiskálnej tlačiarne",
    "DKP tlačiarne",
    "Vlastník",
    "(vo fiskálnej pamäti nie je)",
    "DIČ",
    "Odtlačok kľúča",
    "Algoritmy",
    "podpisy",
    "žiadny podpis",
    "prijaté ako staršia kryptografia len pre kľúč tejto fiskálnej pamäte; dôveru zakladá "
    "balík kľúča vo fiskálnej pamäti a kontrolné kódy podpisov v denných uzávierkach",
    "Nástroj",
    "Druhý názor",
    "súhlasí pri každom podpise",
    "NESÚHLASÍ pri",
    "Čas auditu",
    "Denné uzávierky",
    "Kontrolné záznamy",
    "Výrok",
    "Denné uzávierky a kontrolné záznamy",
    "Z",
    "Dátum",
    "Súbor",
    "Reťazec",
    "Podpis",
    "Krížová kontrola",
    "Výsledok",
    "v poriadku",
    "porušený",
    "platný",
    "neplatný",
    "chýba",
    "zhoda",
    "nezhoda",
    "PRAVÝ",
    "NEDÔVERYHODNÝ",
    "CHÝBA",
    "kontrolný záznam chýba",
    "Zosúladenie",
    "chýbajúce kontrolné záznamy",
    "viacnásobné kontrolné záznamy",
    "kontrolné záznamy bez dennej uzávierky",
    "kontrolné záznamy inej tlačiarne",
    "medzery v číslovaní denných uzávierok",
    "denné uzávierky zapísané dvakrát",
    "žiadne",
    "Podrobnosti nedôveryhodných kontrolných záznamov",
    "Každý kontrolný záznam je pravý.",
    "Problémy",
    "Dôvod",
    "Posledný platný riadok",
    "Zmenený doklad: č. %ld, od riadku %ld",
    "Prvý riadok dokladu",
    "Kontrolný súčet reťazca v súbore",
    "Vypočítaný kontrolný súčet reťazca",
    "Podpísaný",
    "Podrobnosti",
    "Poznámka",
    "Príloha: vstupné súbory a ich SHA-256",
    "Súbor",
    "nečitateľný",
    "Audit vykonal",
    "Dátum",
    "Podpis",
};

constexpr Labels kEnglish = {
    "en",
    "Audit of the control records of a fiscal printer",
    "Printer DKP",
    "Owner",
    "(none in the fiscal memory)",
    "Tax ID",
    "Key fingerprint",
    "Algorithms",
    "signatures",
    "no signature seen",
    "accepted as legacy cryptography for this fiscal memory's key only; the key package in "
    "the fiscal memory and the signature checksums of the Z records anchor the trust",
    "Tool",
    "Second opinion",
    "agrees on every signature",
    "DISAGREES on",
    "Time of the audit",
    "Z records",
    "Journals",
    "Statement",
    "Z records and journals",
    "Z",
    "Date",
    "File",
    "Chain",
    "Signature",
    "Cross-check",
    "Verdict",
    "valid",
    "broken",
    "valid",
    "invalid",
    "none",
    "agrees",
    "differs",
    "GENUINE",
    "NOT TRUSTWORTHY",
    "MISSING",
    "journal missing",
    "Reconciliation",
    "missing journals",
    "duplicate journals",
    "journals without a Z record",
    "journals of another printer",
    "gaps in the Z records",
    "Z records held twice",
    "none",
    "Untrustworthy journals in detail",
    "Every journal is genuine.",
    "Problems",
    "Reason",
    "Last valid line",
    "Changed document: no. %ld, from line %ld",
    "First line of the document",
    "Chain digest in the file",
    "Chain digest computed",
    "Signed at",
    "Detail",
    "Note",
    "Annex: input files and their SHA-256",
    "File",
    "unreadable",
    "Audited by",
    "Date",
    "Signature",
};

const char* const kStyle = R"(@page { size: A4; margin: 15mm; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 9pt; color: #000000; background: #ffffff; }
h1 { font-size: 15pt; margin: 0 0 6pt 0; }
h2 { font-size: 11pt; margin-top: 14pt; margin-bottom: 4pt; }
table { border-collapse: collapse; margin: 0; }
th, td { border: 1px solid #606060; padding: 3px; text-align: left; vertical-align: top; }
th { background-color: #e4e4e4; }
thead { display: table-header-group; }
tr { page-break-inside: avoid; }
td.key { background-color: #f0f0f0; font-weight: bold; }
.statement { font-size: 15pt; font-weight: bold; }
td.ok { background-color: #c6efc6; }
td.bad { background-color: #f7c1c1; }
.verdict { font-weight: bold; white-space: nowrap; }
.nw { white-space: nowrap; }
.mono { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: 8pt; }
table.sign td { border: none; padding: 18pt 4pt 2pt 0; }
)";

class Page {
 public:
  Page& raw(std::string_view html) {
    out_.append(html);
    return *this;
  }
  Page& text(std::string_view t) {
    out_ += htmlText(t);
    return *this;
  }
  // A two-column row of the information tables: label, value as HTML.
  Page& infoRow(const char* label, const std::string& valueHtml) {
    return raw("<tr><td class=\"key\" width=\"28%\">")
        .text(label)
        .raw("</td><td>")
        .raw(valueHtml)
        .raw("</td></tr>\n");
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

template <typename T>
std::string listHtml(const std::vector<T>& items, const char* prefix, const Labels& l) {
  if (items.empty()) return htmlText(l.none);
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ", ";
    if constexpr (std::is_same_v<T, std::string>)
      out += htmlText(prefix + i);
    else
      out += htmlText(prefix + std::to_string(i));
  }
  return out;
}

std::string recordDate(const zrecord_t* r) {
  if (!r) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", r->day, r->month, r->year);
  return text;
}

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
  const JournalReport* journal;
};

std::vector<Row> tableRows(const AuditRun& run, const Reconciliation& rec) {
  std::vector<Row> rows;
  for (const auto& j : run.journals)
    rows.push_back({j.claimedZ() > 0 ? static_cast<unsigned>(j.claimedZ()) : ~0u, &j});
  for (unsigned n : rec.missing) rows.push_back({n, nullptr});
  // Journals are by file name already; a stable sort keeps that order within one Z.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.z < b.z; });
  return rows;
}

std::string problemCodes(const JournalReport& j) {
  std::string codes;
  for (int i = 0; i < kProblemCount; ++i)
    if (j.problems & (1u << i)) codes += (codes.empty() ? "" : " ") + std::string(problemCode(i));
  return codes;
}

void titleBlock(Page& p, const AuditRun& run, const Reconciliation& rec, const std::string& version,
                const Labels& l) {
  const fiscalmemory_t& fm = run.printer.fm;
  p.raw("<h1>").text(l.title).raw("</h1>\n");
  p.raw("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">\n");
  p.infoRow(l.dkp, "<b>" + htmlText(fm.dkp) + "</b>");
  std::string owner;
  for (const auto& line : fm.owner)
    if (!line.empty()) owner += (owner.empty() ? "" : "<br>") + htmlText(cp852ToUtf8(line));
  p.infoRow(l.owner, owner.empty() ? htmlText(l.noOwner) : owner);
  p.infoRow(l.taxId, htmlText(fm.taxId));
  p.infoRow(l.fingerprint, "<span class=\"mono\">" +
                               htmlText(groupedFingerprint(run.printer.eprom.fingerprint)) +
                               "</span>");
  std::string digests = digestAlgorithms(run);
  p.infoRow(l.algorithms,
            htmlText(run.keyAlgorithm + ", " +
                     (digests.empty() ? std::string(l.noSignatures)
                                      : std::string(l.signaturesWith) + " " + digests) +
                     "; " + l.legacy));
  p.infoRow(l.tool, htmlText("vamor-audit " + version + " (" + run.engine + ")"));
  if (run.secondOpinion) {
    p.infoRow(l.secondOpinion,
              htmlText(run.secondEngine) + " " +
                  (run.disagreements.empty() ? htmlText(l.agrees)
                                             : "<b>" + htmlText(l.disagrees) + " " +
                                                   listHtml(run.disagreements, "", l) + "</b>"));
  }
  p.infoRow(l.time, htmlText(isoTime(run.created)));
  std::string records = std::to_string(fm.closings.size());
  if (!fm.closings.empty())
    records += rec.first == rec.last
                   ? " (Z " + std::to_string(rec.first) + ")"
                   : " (Z " + std::to_string(rec.first) + "-" + std::to_string(rec.last) + ")";
  p.infoRow(l.zRecords, htmlText(records));
  p.infoRow(l.journals, htmlText(std::to_string(run.journals.size())));
  p.raw("</table>\n");
}

void verdictTable(Page& p, const AuditRun& run, const Reconciliation& rec, Lang lang,
                  const Labels& l) {
  p.raw("<h2>").text(l.table).raw("</h2>\n");
  p.raw("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">\n<thead><tr>");
  // The verdict column takes what the short columns leave, and only it wraps.
  for (const char* h : {l.colZ, l.colDate, l.colFile, l.colChain, l.colSignature, l.colCross}) {
    // A header of two words on two lines, so that it is no wider than its column.
    std::string head = htmlText(h);
    for (size_t at; (at = head.find(' ')) != std::string::npos;) head.replace(at, 1, "<br>");
    p.raw("<th class=\"nw\">").raw(head).raw("</th>");
  }
  p.raw("<th width=\"100%\">").text(l.colVerdict).raw("</th>");
  p.raw("</tr></thead>\n<tbody>\n");
  for (const Row& row : tableRows(run, rec)) {
    const JournalReport* j = row.journal;
    const bool good = j && j->genuine();
    const char* tone = good ? "ok" : "bad";
    auto td = [&](const std::string& html) {
      p.raw("<td class=\"").raw(tone).raw(" nw\">").raw(html).raw("</td>");
    };
    p.raw("<tr>");
    td(row.z == ~0u ? "?" : std::to_string(row.z));
    const zrecord_t* record = row.z == ~0u ? nullptr : run.printer.record(static_cast<int>(row.z));
    td(htmlText(record ? recordDate(record) : j ? signedDate(*j) : ""));
    if (!j) {
      td("&mdash;");
      for (int i = 0; i < 3; ++i) td("");
      p.raw("<td class=\"bad\"><span class=\"verdict\">").text(l.missing).raw("</span><br>");
      p.text(l.missingText).raw("</td>");
    } else {
      td("<span class=\"mono\">" + htmlText(j->file) + "</span>");
      td(htmlText(j->chainValid ? l.chainValid : l.chainBroken));
      td(htmlText(j->signatureValid ? l.sigValid : j->signatureSeen ? l.sigInvalid : l.sigNone));
      td(htmlText(j->crosscheckOk ? l.crossOk : l.crossFailed));
      p.raw("<td class=\"").raw(tone).raw("\"><span class=\"verdict\">");
      if (good)
        p.text(l.genuine).raw("</span></td>");
      else
        p.text(l.notTrustworthy).raw("</span><br>").text(reason(*j, lang)).raw("</td>");
    }
    p.raw("</tr>\n");
  }
  p.raw("</tbody>\n</table>\n");
}

void reconciliationTable(Page& p, const Reconciliation& rec, const Labels& l) {
  p.raw("<h2>").text(l.reconciliation).raw("</h2>\n");
  p.raw("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">\n");
  p.infoRow(l.recMissing, listHtml(rec.missing, "Z ", l));
  p.infoRow(l.recDuplicates, listHtml(rec.duplicates, "Z ", l));
  p.infoRow(l.recWithoutRecord, listHtml(rec.withoutRecord, "", l));
  p.infoRow(l.recForeign, listHtml(rec.foreign, "", l));
  p.infoRow(l.recGaps, listHtml(rec.gaps, "Z ", l));
  p.infoRow(l.recTwice, listHtml(rec.recordedTwice, "Z ", l));
  p.raw("</table>\n");
}

void details(Page& p, const AuditRun& run, Lang lang, const Labels& l) {
  p.raw("<h2>").text(l.details).raw("</h2>\n");
  bool any = false;
  for (const auto& j : run.journals) {
    if (j.genuine()) continue;
    any = true;
    p.raw("<p><b class=\"mono\">").text(j.file).raw("</b></p>\n");
    p.raw("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">\n");
    p.infoRow(l.reason, "<b>" + htmlText(reason(j, lang)) + "</b>");
    p.infoRow(l.problems, "<span class=\"mono\">" + htmlText(problemCodes(j)) + "</span>");
    p.infoRow(l.lastValid, htmlText(std::to_string(j.lastValid)));
    if (j.changedDocument) {
      char head[160];
      std::snprintf(head, sizeof head, l.changedDocument, j.changedDocument, j.changedDocumentLine);
      std::string text = j.changedDocumentText;
      text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
      p.infoRow(head, "<span class=\"mono\">" + htmlText(cp852ToUtf8(text)) + "</span>");
    }
    if (j.failedLine) {
      p.infoRow(l.expectedDigest, "<span class=\"mono\">" + htmlText(j.chainStored) + "</span>");
      p.infoRow(l.computedDigest, "<span class=\"mono\">" + htmlText(j.chainComputed) + "</span>");
    }
    if (j.signatureSeen) p.infoRow(l.signedAt, htmlText(isoTime(static_cast<time_t>(j.signedAt))));
    if (!j.detail.empty()) p.infoRow(l.detail, htmlText(j.detail));
    for (const auto& n : j.notes) p.infoRow(l.note, htmlText(n));
    p.raw("</table>\n");
  }
  if (!any) p.raw("<p>").text(l.noDetails).raw("</p>\n");
}

void annex(Page& p, const AuditRun& run, const Labels& l) {
  p.raw("<h2>").text(l.annex).raw("</h2>\n");
  p.raw("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">\n<thead><tr><th>")
      .text(l.file)
      .raw("</th><th>SHA-256</th></tr></thead>\n<tbody>\n");
  auto row = [&](const std::string& file, const std::string& sha) {
    p.raw("<tr><td class=\"mono\">").text(file).raw("</td><td class=\"mono\">");
    p.text(sha.empty() ? std::string(l.unreadable) : sha).raw("</td></tr>\n");
  };
  row("eprom.bin", run.epromSha256);
  for (const auto& j : run.journals) row(j.file, j.sha256);
  p.raw("</tbody>\n</table>\n");
}

}  // namespace

std::string htmlText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else if (c >= 0x80) {
      size_t n = utf8Length(s, i);
      if (n == 0) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out.append(s.substr(i, n));
        i += n;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string htmlReport(const AuditRun& run, const Reconciliation& rec, const std::string& version,
                       Lang lang) {
  const Labels& l = lang == Lang::Sk ? kSlovak : kEnglish;
  Page p;
  p.raw("<!DOCTYPE html>\n<html lang=\"")
      .raw(l.lang)
      .raw("\">\n<head>\n<meta charset=\"utf-8\">\n");
  p.raw("<title>").text(std::string(l.title) + " " + run.printer.fm.dkp).raw("</title>\n");
  p.raw("<style>\n").raw(kStyle).raw("</style>\n</head>\n<body>\n");
  titleBlock(p, run, rec, version, l);

  const bool clean = exitStatus(run, rec) == 0;
  p.raw("<h2>").text(l.statement).raw("</h2>\n");
  p.raw("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"6\" border=\"2\"><tr>");
  p.raw(clean ? "<td class=\"ok\">" : "<td class=\"bad\">").raw("<span class=\"statement\">");
  p.text(statement(run, rec, lang)).raw("</span></td></tr></table>\n");

  verdictTable(p, run, rec, lang, l);
  reconciliationTable(p, rec, l);
  details(p, run, lang, l);
  annex(p, run, l);

  p.raw(
      "<table class=\"sign\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>");
  for (const char* what : {l.performedBy, l.date, l.signature})
    p.raw("<td>").text(what).raw(": ____________________</td>");
  p.raw("</tr></table>\n</body>\n</html>\n");
  return p.take();
}

}  // namespace audit
