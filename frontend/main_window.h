// The main window: fiscal memory download, owner panel, journal list, verification panel.
// It shows what the workflows hand back and forwards the operator's commands to them;
// main_window_controls.cpp lays out its controls and paints its journal list and result grid.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "frontend/auditwindow.h"
#include "frontend/environment.h"
#include "frontend/workflows.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QPainter;
class QStyleOptionViewItem;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(kestrin::Environment env, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, named as in the window layout.
  QGroupBox* GroupBox1;
  QPushButton* Button1;
  QProgressBar* pbeprom;
  QLabel* lbeprom;
  QGroupBox* gbVlastnik;
  QLabel* lbFirma;
  QLabel* lbAdresa;
  QLabel* lbICO;
  QLabel* lbDKP;
  QGroupBox* GroupBox2;
  QPushButton* Button2;
  QLabel* lbEJpopis;
  QPushButton* btIntegritaEJ;
  QListWidget* ListBoxEJ;
  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* idigi_ok;
  QLabel* idigi_nok;
  QLabel* ieprom_ok;
  QLabel* ieprom_nok;
  QTableWidget* ValueListEditor1;
  QLabel* lbEJpocet;
  QCheckBox* cbLog;
  QPushButton* btOpisblokov;
  std::array<QPixmap, 3> ImageList1;  // list mark, passed mark, failed mark (16 x 16)
  // "Overiť všetky kontrolné záznamy": the journal list's context menu and its key.
  QAction* actAuditAll;

  // Verdicts: -1 none, 0 failed, 1 passed.
  int SignatureState = -1;
  int CrossCheckState = -1;
  bool ResultsCleared = false;

  // Files written at creation that could not be written (reported to the operator).
  QStringList deploymentFailures() const { return deployFailures_; }
  // Value of result row 1..11.
  QString resultValue(int row) const;
  bool isBusy() const { return busy_ > 0; }

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void btIntegritaEJClick();
  void btOpisblokovClick();
  void ListBoxEJClick();
  void ListBoxEJKeyPress(QChar key);
  void cbLogClick();
  void ShowAbout();  // F1: the version, and where the tools and downloads live
  // Every listed journal (those not here fetched first) audited whole by vamor-audit.
  void AuditAllClick();
  // The results window of the last audit, while it is open.
  kestrin::AuditResults* auditResults() const { return results_; }
  // Selects `file` in the journal list and verifies it as "Overenie pravosti" does.
  void selectAndVerify(const QString& file);

  // Owner-drawn list and result grid.
  int ListBoxEJMeasureItem() const;
  void ListBoxEJDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                         const QString& text) const;
  void ValueListEditor1DrawCell(QPainter* painter, int row, int column, const QRect& rect) const;

 signals:
  void formShown();  // FormShow has finished

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class CommandLock;
  friend class CommandLock;

  // The form's controls, laid out by what they belong to.
  void buildControls();
  void setUpForm();
  void layDownloadBox();
  void layOwnerBox();
  void layJournalBox();
  void layVerificationPanel();
  void layResultGrid();
  void connectControls();
  void centerOnScreen();
  QString selectedItem() const;
  void setResultValue(int row, const QString& value);
  void clearResultRows();
  void hideVerdictPictures();
  void showVerdict(QLabel* ok, QLabel* nok, int state);
  void setGauge(int value);
  void showOwner(const kestrin::OwnerPanel& owner);
  void showVerification(const kestrin::Verification& v);
  void showNotice(const kestrin::Notice& notice, QWidget* parent = nullptr);
  void showNotices(const QList<kestrin::Notice>& notices, QWidget* parent = nullptr);
  void toolRunning(bool running);

  void showListMenu(const QPoint& pos);

  kestrin::Environment env_;
  QPointer<kestrin::AuditResults> results_;
  kestrin::Workflows workflows_;
  std::vector<std::unique_ptr<CommandLock>> runLocks_;  // one a tool that runs
  QStringList deployFailures_;
  bool shownOnce_ = false;
  bool closed_ = false;
  int busy_ = 0;
};
