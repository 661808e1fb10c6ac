// The PDF renderer module: the report's HTML laid out by Qt's rich text engine on A4 pages
// and written by its PDF writer, the same page as the HTML file, never PDF assembled by
// hand.
#include "pdfmodule.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

namespace {

int writePdf(const std::string& html, const std::string& title, const std::string& path,
             std::string* error) {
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
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(QString::fromStdString(title));
    writer.setCreator(QStringLiteral("vamor-audit"));
    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9);
    // No ligatures: the words of the PDF stay searchable and copyable letter by letter.
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    doc.setHtml(QString::fromStdString(html));
    // Printed unpaginated, the document is broken into pages with a margin of its own and
    // the page number at the foot of each.
    doc.print(&writer);
  }
  if (!file.commit()) {
    *error = file.errorString().toStdString();
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int vamor_audit_write_pdf(
    const char* html, const char* title, const char* path, char* error, size_t errorSize) {
  static_assert(std::is_same_v<decltype(&vamor_audit_write_pdf), audit::WritePdfFn>);
  std::string why;
  int status = writePdf(html, title, path, &why);
  if (status != 0 && errorSize > 0) std::snprintf(error, errorSize, "%s", why.c_str());
  return status;
}
