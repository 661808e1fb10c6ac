/*
 * Turns the audit's JSON report into the rows and verdict that the results window shows, and
 * builds a file name for saving it. Journals are read first and missing ones appended after them;
 * one sort then merges both groups by Z number. Parsing is lenient except for the schema string:
 * an absent field becomes an empty text, a 0 or a failed verdict.
 */
#include "frontend/auditreport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>

#include "journal/filename.h"

namespace kestrin {

std::optional<AuditSummary> readAuditReport(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  const QJsonObject root = doc.object();
  // Text that is not JSON gives an empty root object, so it fails here too and needs no check of
  // its own.
  if (root.value("schema").toString() != QLatin1String("vamor-audit/1")) return std::nullopt;
  AuditSummary s;
  s.dkp = root.value("printer").toObject().value("dkp").toString();
  s.created = QDateTime::fromString(root.value("created").toString(), Qt::ISODate);
  s.statement = root.value("statement").toString();
  s.clean = root.value("verdict").toString() == QLatin1String("genuine_and_complete");
  for (const QJsonValue& v : root.value("journals").toArray()) {
    const QJsonObject j = v.toObject();
    AuditRow row;
    row.file = j.value("file").toString();
    row.z = j.value("z").toInt(0);
    // A journal without a Z label stands where its name puts it.
    if (row.z == 0) row.z = journal::zNumberOfFileName(row.file.toStdString());
    row.genuine = j.value("verdict").toString() == QLatin1String("genuine");
    for (const QJsonValue& p : j.value("problems").toArray()) row.problems << p.toString();
    s.rows << row;
  }
  for (const QJsonValue& v : root.value("missing_journals").toArray()) {
    // file stays empty and genuine false; the empty file is what marks the row as a missing
    // journal.
    AuditRow row;
    row.z = v.toInt();
    s.rows << row;
  }
  // Journals come by file name; a stable sort keeps that order within one Z number.
  std::stable_sort(s.rows.begin(), s.rows.end(), [](const AuditRow& a, const AuditRow& b) {
    // A row without a Z number sorts as INT_MAX, so Z values 3, 0, 1 come out as 1, 3, 0.
    return (a.z > 0 ? a.z : INT_MAX) < (b.z > 0 ? b.z : INT_MAX);
  });
  return s;
}

QString suggestedReportName(const AuditSummary& summary, const QString& suffix) {
  // A report without a readable creation time is named by today's date.
  const QDate day = summary.created.isValid() ? summary.created.date() : QDate::currentDate();
  return summary.dkp + QLatin1Char('-') + day.toString(QStringLiteral("yyyyMMdd")) +
         QStringLiteral("-audit.") + suffix;
}

}  // namespace kestrin
