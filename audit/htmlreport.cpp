/*
 * Turns a ReportDoc into the text of one HTML page, in memory and without touching a file.
 * htmlPage walks the blocks in order; tables go down through cells to single lines, and each
 * helper appends to the string its caller passes in. Text of titles, lines and cells goes through
 * escaped(), while tags and the style sheet are added as they stand. The class names written by
 * the helpers must match the selectors in kStyle.
 */
#include "audit/htmlreport.h"

namespace audit {

namespace {

// Goes into the page unescaped, between the style tags. The thead rule lets a printed table repeat
// its header on each page, and the tr rule asks that no row be split across two pages.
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
.nw { white-space: nowrap; }
.mono { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: 8pt; }
table.sign td { border: none; padding: 18pt 4pt 2pt 0; }
)";

// Markup characters escaped; the text is printable already.
void escaped(std::string* out, std::string_view text) {
  // Going byte by byte is sound for UTF-8, whose multi-byte characters contain no ASCII bytes. A
  // single pass also keeps the new ampersands from being escaped again: "a<b & c" becomes "a&lt;b
  // &amp; c".
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      // Needed only inside attribute values. Apostrophes pass unchanged, so an attribute that
      // takes this text must be in double quotes.
      case '"':
        *out += "&quot;";
        break;
      default:
        *out += c;
    }
  }
}

void lineHtml(std::string* out, const TextLine& line) {
  // The style is a set of bits and the first match wins: kLarge hides the others, and bold with
  // mono must be tested before either alone.
  const char* open = line.style & kLarge ? "<span class=\"statement\">"
                     : (line.style & (kBold | kMono)) == (kBold | kMono) ? "<b class=\"mono\">"
                     : line.style & kBold                                ? "<b>"
                     : line.style & kMono                                ? "<span class=\"mono\">"
                                                                         : "";
  // The tests must keep the same precedence as those above, or the tags would not pair. Bold with
  // mono needs no case here, because it opened a b element and kBold closes it.
  const char* close = line.style & kLarge  ? "</span>"
                      : line.style & kBold ? "</b>"
                      : line.style & kMono ? "</span>"
                                           : "";
  *out += open;
  escaped(out, line.text);
  *out += close;
}

void cellHtml(std::string* out, const Cell& cell) {
  for (size_t i = 0; i < cell.lines.size(); ++i) {
    // The break stands between lines, not after them: three lines get two breaks, and an empty
    // cell gets nothing.
    if (i) *out += "<br>";
    lineHtml(out, cell.lines[i]);
  }
}

const char* shadeClass(Shade shade) {
  switch (shade) {
    case Shade::Key:
      return "key";
    case Shade::Ok:
      return "ok";
    case Shade::Bad:
      return "bad";
    case Shade::None:
      break;
  }
  return "";
}

void tableHtml(std::string* out, const Table& t) {
  switch (t.rules) {
    case Rules::Thin:
      *out += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">\n";
      break;
    case Rules::Thick:
      *out += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"6\" border=\"2\">\n";
      break;
    case Rules::None:
      *out +=
          "<table class=\"sign\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
          "border=\"0\">\n";
      break;
  }
  // Beside columns that fit their content, the rest column is told to take the rest.
  bool fitted = false;
  // One Fit column is enough to change how every Rest column is written below.
  for (Width w : t.columns) fitted |= w == Width::Fit;
  // The width attribute with its leading space, or nothing. Rows may have more cells than
  // t.columns has entries; the surplus cells get no width.
  auto width = [&](size_t column) -> const char* {
    if (column >= t.columns.size()) return "";
    switch (t.columns[column]) {
      case Width::Key:
        return " width=\"28%\"";
      case Width::Rest:
        return fitted ? " width=\"100%\"" : "";
      case Width::Fit:
        break;
    }
    return "";
  };
  auto fit = [&](size_t column) {
    return column < t.columns.size() && t.columns[column] == Width::Fit;
  };
  // A table without a header gets neither thead nor tbody, and the closing tag after the rows
  // tests the same condition.
  if (!t.header.empty()) {
    *out += "<thead><tr>";
    for (size_t c = 0; c < t.header.size(); ++c) {
      *out += fit(c) ? "<th class=\"nw\">" : std::string("<th") + width(c) + ">";
      cellHtml(out, t.header[c]);
      *out += "</th>";
    }
    *out += "</tr></thead>\n<tbody>\n";
  }
  for (size_t r = 0; r < t.rows.size(); ++r) {
    *out += "<tr>";
    for (size_t c = 0; c < t.rows[r].size(); ++c) {
      const Cell& cell = t.rows[r][c];
      std::string classes = shadeClass(cell.shade);
      // Joins the two classes with a space: an Ok cell in a Fit column becomes "ok nw", an
      // unshaded one just "nw".
      if (fit(c)) classes += classes.empty() ? "nw" : " nw";
      *out += "<td";
      if (!classes.empty()) *out += " class=\"" + classes + "\"";
      // Widths are said once: in the header, or else in the first row.
      if (t.header.empty() && r == 0) *out += width(c);
      *out += ">";
      cellHtml(out, cell);
      *out += "</td>";
    }
    *out += "</tr>\n";
  }
  if (!t.header.empty()) *out += "</tbody>\n";
  *out += "</table>\n";
}

}  // namespace

std::string htmlText(std::string_view s) {
  std::string out;
  escaped(&out, printableText(s));
  return out;
}

std::string htmlPage(const ReportDoc& doc) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"" + doc.lang +
                    "\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  escaped(&out, doc.title);
  out += "</title>\n<style>\n";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  for (const Block& b : doc.blocks) {
    // Table blocks are read through b.table, the other three kinds through b.text.
    switch (b.kind) {
      case Block::Kind::Title:
        out += "<h1>";
        lineHtml(&out, b.text);
        out += "</h1>\n";
        break;
      case Block::Kind::Heading:
        out += "<h2>";
        lineHtml(&out, b.text);
        out += "</h2>\n";
        break;
      case Block::Kind::Paragraph:
        out += "<p>";
        lineHtml(&out, b.text);
        out += "</p>\n";
        break;
      case Block::Kind::Table:
        tableHtml(&out, b.table);
        break;
    }
  }
  out += "</body>\n</html>\n";
  return out;
}

std::string htmlReport(const AuditRun& run, const Reconciliation& rec, const std::string& version,
                       Lang lang) {
  // A caller that also needs the document for another form can build it once and call htmlPage
  // itself.
  return htmlPage(reportDocument(run, rec, version, lang));
}

}  // namespace audit
