// The audit of every journal in the window: its progress dialog and its results window,
// both shown from the JSON report vamor-audit wrote, never judged here again.
#pragma once

#include <QDialog>
#include <QString>

#include "frontend/auditreport.h"
#include "frontend/environment.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kestrin {

// A small dialog with a bar: shown while the journals are fetched and audited.
class AuditProgress : public QDialog {
  Q_OBJECT
 public:
  explicit AuditProgress(QWidget* parent);
  void step(const QString& text, int value, int maximum);

  QLabel* lbText;
  QProgressBar* pbAudit;

 protected:
  void reject() override {}  // it closes when the work is done, not before
};

// The statement on top, a row per Z record coloured by its verdict, and the report to save.
class AuditResults : public QDialog {
  Q_OBJECT
 public:
  // `workDir` holds audit.pdf and audit.html of the same run.
  AuditResults(const Environment& env, AuditSummary summary, QWidget* parent);

  QLabel* lbStatement;
  QTableWidget* tbRows;
  QPushButton* btSavePdf;
  QPushButton* btSaveHtml;
  QPushButton* btClose;

  const AuditSummary& summary() const { return summary_; }
  // Saves the report of the run (suffix "pdf" or "html") where the operator says.
  void saveReport(const QString& suffix);

 signals:
  void journalChosen(const QString& file);  // a row double-clicked

 private:
  Environment env_;
  AuditSummary summary_;
};

}  // namespace kestrin
