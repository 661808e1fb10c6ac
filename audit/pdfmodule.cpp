// The PDF renderer module: the report's document laid out on A4 pages with Qt's text layout
// and painter, written by Qt's PDF writer (never PDF assembled by hand). Tables are laid out
// here rather than by Qt's rich text engine, which took seconds for a year's table.
#include "audit/pdfmodule.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace audit;

// Device units: ten to the point. Lengths below are in points.
constexpr int kResolution = 720;
constexpr qreal pt(qreal points) {
  return points * kResolution / 72.0;
}
constexpr qreal kMargin = pt(15 / 25.4 * 72);  // 15 mm round the page
constexpr qreal kPad = pt(3);                  // inside a cell
constexpr qreal kSignatureSpace = pt(18);      // above the signature lines

QFont makeFont(const char* family, qreal points, bool bold) {
  QFont font{QString::fromLatin1(family)};
  font.setPointSizeF(points);
  font.setBold(bold);
  // No ligatures: the words of the PDF stay searchable and copyable letter by letter.
  font.setStyleStrategy(QFont::PreferNoShaping);
  // Outlines as designed: the same widths at any resolution.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

struct Fonts {
  QFont body = makeFont("DejaVu Sans", 9, false);
  QFont bold = makeFont("DejaVu Sans", 9, true);
  QFont mono = makeFont("DejaVu Sans Mono", 8, false);
  QFont monoBold = makeFont("DejaVu Sans Mono", 8, true);
  QFont large = makeFont("DejaVu Sans", 15, true);
  QFont title = makeFont("DejaVu Sans", 15, true);
  QFont heading = makeFont("DejaVu Sans", 11, true);
  QFont footer = makeFont("DejaVu Sans", 8, false);

  const QFont& of(unsigned style) const {
    if (style & kLarge) return large;
    if (style & kMono) return style & kBold ? monoBold : mono;
    return style & kBold ? bold : body;
  }
};

QColor shadeColour(Shade shade) {
  switch (shade) {
    case Shade::Key:
      return QColor(0xf0, 0xf0, 0xf0);
    case Shade::Ok:
      return QColor(0xc6, 0xef, 0xc6);
    case Shade::Bad:
      return QColor(0xf7, 0xc1, 0xc1);
    case Shade::None:
      break;
  }
  return QColor();
}

// What is painted on a page, in order.
struct Piece {
  enum class Kind : unsigned char { Fill, Rule, Text } kind;
  QRectF rect;      // Fill, Rule
  QColor colour;    // Fill, Rule
  qreal width = 0;  // Rule: its pen
  QTextLine line;   // Text
  QPointF origin;   // Text: where the line's layout has its origin
};

// A cell's text laid out for its column: each of its lines a layout of one or more lines,
// stacked in one coordinate system starting at 0.
struct LaidCell {
  std::vector<QTextLine> lines;
  qreal height = 0;
};

class Layout {
 public:
  Layout(QPaintDevice* device, QSizeF page) : device_(device), page_(page) { newPage(); }

  void block(const Block& b, const Block* next) {
    switch (b.kind) {
      case Block::Kind::Title:
        text(b.text, fonts_.title, 0, pt(6));
        break;
      case Block::Kind::Heading: {
        // A heading is kept with the start of what it heads.
        qreal need =
            pt(14) + lineHeight(fonts_.heading) + pt(4) + 3 * lineHeight(fonts_.body) + 4 * kPad;
        if (next && next->kind == Block::Kind::Paragraph) need -= 2 * lineHeight(fonts_.body);
        if (y_ + need > bottom() && y_ > top()) newPage();
        text(b.text, fonts_.heading, pt(14), pt(4));
        break;
      }
      case Block::Kind::Paragraph:
        text(b.text, fonts_.of(b.text.style), pt(6), pt(6));
        break;
      case Block::Kind::Table:
        table(b.table);
        break;
    }
  }

  const std::vector<std::vector<Piece>>& pages() const { return pages_; }

 private:
  qreal top() const { return kMargin; }
  qreal bottom() const { return page_.height() - kMargin; }
  qreal width() const { return page_.width() - 2 * kMargin; }

  void newPage() {
    pages_.emplace_back();
    y_ = top();
  }

  qreal lineHeight(const QFont& font) const { return QFontMetricsF(font, device_).height(); }

  // `text` laid out `width` wide from y = 0 onwards into `cell`.
  void layOut(LaidCell* cell, const TextLine& text, const QFont& font, qreal width, bool wrap) {
    QString chars = QString::fromUtf8(text.text);
    // Tabs and line ends in a value are blanks, as on the HTML page.
    for (QChar& c : chars)
      if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    QTextLayout& layout = layouts_.emplace_back(chars, font, device_);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, cell->height));
      cell->height += line.height();
      cell->lines.push_back(line);
    }
    layout.endLayout();
  }

  LaidCell layOut(const Cell& cell, qreal width, bool wrap) {
    LaidCell laid;
    for (const TextLine& t : cell.lines) layOut(&laid, t, fonts_.of(t.style), width, wrap);
    return laid;
  }

  void text(const TextLine& t, const QFont& font, qreal before, qreal after) {
    y_ += before;
    LaidCell laid;
    layOut(&laid, t, font, width(), true);
    if (y_ + laid.height > bottom() && y_ > top()) newPage();
    for (const QTextLine& line : laid.lines) addText(line, QPointF(kMargin, y_));
    y_ += laid.height + after;
  }

  void addText(const QTextLine& line, QPointF origin) {
    pages_.back().push_back({Piece::Kind::Text, {}, {}, 0, line, origin});
  }

  qreal naturalWidth(const Cell& cell) const {
    qreal widest = 0;
    for (const TextLine& t : cell.lines)
      widest = std::max(
          widest,
          QFontMetricsF(fonts_.of(t.style), device_).horizontalAdvance(QString::fromUtf8(t.text)));
    return widest + 2 * kPad + pt(1);
  }

  // The widest cell of each column that fits its content, unwrapped.
  std::vector<qreal> naturalWidths(const Table& t) const {
    std::vector<qreal> widths(t.columns.size(), 0);
    for (size_t c = 0; c < widths.size(); ++c) {
      if (t.columns[c] != Width::Fit) continue;
      if (c < t.header.size()) widths[c] = naturalWidth(t.header[c]);
      for (const auto& row : t.rows)
        if (c < row.size()) widths[c] = std::max(widths[c], naturalWidth(row[c]));
    }
    return widths;
  }

  std::vector<qreal> columnWidths(const Table& t, const std::vector<qreal>& natural) const {
    const size_t n = t.columns.size();
    std::vector<qreal> widths = natural;
    qreal fixed = 0, fitted = 0;
    size_t rest = 0;
    for (size_t c = 0; c < n; ++c) {
      if (t.columns[c] == Width::Key) {
        widths[c] = 0.28 * width();
        fixed += widths[c];
      } else if (t.columns[c] == Width::Fit) {
        fitted += widths[c];
      } else {
        ++rest;
      }
    }
    // What fits its content leaves the rest columns a quarter of the page at least, and
    // wraps when it cannot.
    const qreal minRest = rest ? 0.25 * width() : 0;
    const qreal room = width() - fixed - minRest;
    if (fitted > room && fitted > 0)
      for (size_t c = 0; c < n; ++c)
        if (t.columns[c] == Width::Fit) widths[c] *= std::max(room, 0.0) / fitted;
    const qreal used = fixed + std::min(fitted, std::max(room, 0.0));
    for (size_t c = 0; c < n; ++c)
      if (t.columns[c] == Width::Rest) widths[c] = (width() - used) / static_cast<qreal>(rest);
    return widths;
  }

  struct LaidRow {
    std::vector<LaidCell> cells;
    std::vector<Shade> shades;
    qreal height = 0;  // of the text, the tallest cell's
  };

  LaidRow layOutRow(const std::vector<Cell>& cells, const std::vector<qreal>& widths,
                    const std::vector<bool>& wrap) {
    LaidRow row;
    for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
      row.cells.push_back(layOut(cells[c], std::max(widths[c] - 2 * kPad, pt(1)), wrap[c]));
      row.shades.push_back(cells[c].shade);
      row.height = std::max(row.height, row.cells.back().height);
    }
    return row;
  }

  // Places `row` at the cursor; a row that does not fit goes to the next page whole, under
  // the table's header, or where it is taller than a page, is split between two lines.
  void placeRow(const LaidRow& row, const std::vector<qreal>& widths, Rules rules, qreal padTop,
                bool header, const LaidRow* head) {
    const qreal padBottom = rules == Rules::None ? pt(2) : kPad;
    qreal done = 0;
    for (;;) {
      const qreal room = bottom() - y_ - padTop - padBottom;
      // Only what is not first on its page can gain by moving to the next.
      const bool movable = y_ > rowsTop_;
      qreal cut = row.height;
      if (row.height - done > room) {
        const qreal pageRoom = bottom() - top() - padTop - padBottom - (head ? headHeight_ : 0);
        if (movable && row.height - done <= pageRoom) {
          breakTable(widths, rules, head);
          continue;
        }
        cut = done + std::max(room, 0.0);
        for (const LaidCell& cell : row.cells)
          for (const QTextLine& line : cell.lines)
            if (line.y() < cut && line.y() + line.height() > cut && line.y() >= done)
              cut = line.y();
        // Not even one line fits here: on the next page, then.
        if (cut <= done) {
          if (movable) {
            breakTable(widths, rules, head);
            continue;
          }
          cut = done + std::max(room, pt(1));  // a line taller than a page is cut
        }
      }
      const qreal h = cut - done + padTop + padBottom;
      qreal x = kMargin;
      for (size_t c = 0; c < row.cells.size(); ++c) {
        const QRectF rect(x, y_, widths[c], h);
        QColor fill = header ? QColor(0xe4, 0xe4, 0xe4) : shadeColour(row.shades[c]);
        if (fill.isValid()) pages_.back().push_back({Piece::Kind::Fill, rect, fill, 0, {}, {}});
        for (const QTextLine& line : row.cells[c].lines)
          if (line.y() >= done && line.y() < cut)
            addText(line, QPointF(x + kPad, y_ + padTop - done));
        if (rules != Rules::None)
          pages_.back().push_back(
              {Piece::Kind::Rule,
               rect,
               rules == Rules::Thick ? QColor(Qt::black) : QColor(0x60, 0x60, 0x60),
               rules == Rules::Thick ? pt(1.5) : pt(0.75),
               {},
               {}});
        x += widths[c];
      }
      y_ += h;
      if (cut >= row.height) return;
      done = cut;
      breakTable(widths, rules, head);
    }
  }

  void breakTable(const std::vector<qreal>& widths, Rules rules, const LaidRow* head) {
    newPage();
    rowsTop_ = y_;
    if (head) placeRow(*head, widths, rules, kPad, true, nullptr);
    rowsTop_ = y_;
  }

  void table(const Table& t) {
    const std::vector<qreal> natural = naturalWidths(t);
    const std::vector<qreal> widths = columnWidths(t, natural);
    std::vector<bool> wrap(widths.size(), true);
    for (size_t c = 0; c < widths.size(); ++c)
      if (t.columns[c] == Width::Fit) wrap[c] = natural[c] > widths[c];
    const qreal padTop = t.rules == Rules::None ? kSignatureSpace : kPad;
    LaidRow head;
    const bool hasHead = !t.header.empty();
    if (hasHead) {
      head = layOutRow(t.header, widths, wrap);
      headHeight_ = head.height + 2 * kPad;
    }
    // The header starts on the page of the first row.
    if (!t.rows.empty()) {
      LaidRow first = layOutRow(t.rows.front(), widths, wrap);
      const qreal need = (hasHead ? headHeight_ : 0) + first.height + padTop + kPad;
      if (y_ + need > bottom() && y_ > top() && need <= bottom() - top()) newPage();
    }
    rowsTop_ = y_;
    if (hasHead) placeRow(head, widths, t.rules, kPad, true, nullptr);
    rowsTop_ = y_;
    for (const auto& cells : t.rows)
      placeRow(layOutRow(cells, widths, wrap), widths, t.rules, padTop, false,
               hasHead ? &head : nullptr);
  }

  QPaintDevice* device_;
  QSizeF page_;
  Fonts fonts_;
  std::deque<QTextLayout> layouts_;  // the lines of the pieces point into them
  std::vector<std::vector<Piece>> pages_;
  qreal y_ = 0;
  qreal headHeight_ = 0;
  qreal rowsTop_ = 0;  // where the rows of the table start on this page
};

void paint(QPdfWriter* writer, const std::vector<std::vector<Piece>>& pages) {
  QPainter painter(writer);
  const Fonts fonts;
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    if (i > 0) writer->newPage();
    for (const Piece& piece : pages[static_cast<size_t>(i)]) {
      switch (piece.kind) {
        case Piece::Kind::Fill:
          painter.fillRect(piece.rect, piece.colour);
          break;
        case Piece::Kind::Rule:
          painter.setPen(QPen(piece.colour, piece.width));
          painter.setBrush(Qt::NoBrush);
          painter.drawRect(piece.rect);
          break;
        case Piece::Kind::Text:
          painter.setPen(Qt::black);
          piece.line.draw(&painter, piece.origin);
          break;
      }
    }
    // The page number at the foot, out of how many.
    painter.setPen(Qt::black);
    painter.setFont(fonts.footer);
    const QRectF foot(0, writer->height() - kMargin + pt(6), writer->width(), pt(12));
    painter.drawText(foot, Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("%1 / %2").arg(i + 1).arg(count));
  }
}

int writePdf(const ReportDoc& doc, const std::string& path, std::string* error) {
  // The layout needs the GUI module's fonts, not a display: a console tool lays out
  // offscreen whatever display the session has.
  std::unique_ptr<QGuiApplication> app;
  // Qt's remarks about the session (no runtime directory, no fonts config) are no part of
  // the audit's output; its errors still are.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
          std::fprintf(stderr, "vamor-audit: %s\n", qPrintable(text));
      });
  struct Restore {
    QtMessageHandler handler;
    ~Restore() { qInstallMessageHandler(handler); }
  } restore{previous};
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vamor-audit";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  QSaveFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString().toStdString();
    return 1;
  }
  {
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kResolution);
    writer.setTitle(QString::fromUtf8(doc.title));
    writer.setCreator(QStringLiteral("vamor-audit"));
    Layout layout(&writer, QSizeF(writer.width(), writer.height()));
    for (size_t i = 0; i < doc.blocks.size(); ++i)
      layout.block(doc.blocks[i], i + 1 < doc.blocks.size() ? &doc.blocks[i + 1] : nullptr);
    paint(&writer, layout.pages());
  }
  if (!file.commit()) {
    *error = file.errorString().toStdString();
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int vamor_audit_write_pdf(const ReportDoc* doc,
                                                                            const char* path,
                                                                            char* error,
                                                                            size_t errorSize) {
  static_assert(std::is_same_v<decltype(&vamor_audit_write_pdf), audit::WritePdfFn>);
  std::string why;
  int status = writePdf(*doc, path, &why);
  if (status != 0 && errorSize > 0) std::snprintf(error, errorSize, "%s", why.c_str());
  return status;
}
