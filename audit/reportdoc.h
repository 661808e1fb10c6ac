// The printable report as a document of headings, paragraphs and tables, built once from an
// audit and then written as an HTML page or laid out on PDF pages: both forms say the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace audit {

// Of report.h; this header stays free of the audit's own so that the PDF module builds
// from it alone.
struct AuditRun;
struct Reconciliation;
enum class Lang;

// How a line of text is set; the flags combine.
enum TextStyle : unsigned { kPlain = 0, kBold = 1u << 0, kMono = 1u << 1, kLarge = 1u << 2 };

// One line of text, valid UTF-8 (see printableText).
struct TextLine {
  std::string text;
  unsigned style = kPlain;
};

// The background of a cell: a label, or the colour of a verdict (the words say it as well,
// for black-and-white print).
enum class Shade : unsigned char { None, Key, Ok, Bad };

struct Cell {
  std::vector<TextLine> lines;
  Shade shade = Shade::None;
};

// How a column takes its width: as wide as its widest cell, unwrapped; the label column's
// fixed share of the page; or what the other columns leave, wrapping.
enum class Width : unsigned char { Fit, Key, Rest };

// Ruled tables have a thin rule round every cell, the statement a thick one, the signature
// lines none.
enum class Rules : unsigned char { Thin, Thick, None };

struct Table {
  std::vector<Width> columns;
  std::vector<Cell> header;  // repeated at the top of every page the table runs over
  std::vector<std::vector<Cell>> rows;
  Rules rules = Rules::Thin;
};

struct Block {
  enum class Kind : unsigned char { Title, Heading, Paragraph, Table };
  Kind kind;
  TextLine text;  // Title, Heading, Paragraph
  Table table;    // Table
};

struct ReportDoc {
  std::string lang;   // "sk", "en"
  std::string title;  // the document's title: the report's and the printer's DKP
  std::vector<Block> blocks;
};

// The report of `run`: title block, statement, one row per Z record, reconciliation, the
// untrustworthy journals in detail, the inputs with their SHA-256, lines to sign.
ReportDoc reportDocument(const AuditRun& run, const Reconciliation& rec, const std::string& version,
                         Lang lang);

// `text` as valid UTF-8 for a reader: bytes that are not UTF-8 are taken as Latin-1 (as in
// the JSON), control characters other than tab and line end become U+FFFD.
std::string printableText(std::string_view text);

}  // namespace audit
