// What vamor-audit's JSON report says, read without a window: the results window shows it
// and the workflows hand it back.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrin {

// One row of the results: a journal, or a Z record without one.
struct AuditRow {
  int z = 0;     // 0: the journal names no Z number
  QString file;  // empty for a missing journal
  bool genuine = false;
  QStringList problems;
};

struct AuditSummary {
  QString dkp;
  QDateTime created;
  QString statement;     // as vamor-audit wrote it into the report
  bool clean = false;    // every Z record has exactly one journal, every journal genuine
  QList<AuditRow> rows;  // by Z number, missing journals in their place
};

// Reads vamor-audit's JSON report; nullopt when it is missing or not of its schema.
std::optional<AuditSummary> readAuditReport(const QString& path);

// "DKP-YYYYMMDD-audit.pdf": the printer and the day of the audit.
QString suggestedReportName(const AuditSummary& summary, const QString& suffix);

}  // namespace kestrin
