// The document viewer: the printed documents of one journal file, and a search by number.
#pragma once

#include <QDialog>
#include <QStringList>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  // Shows the documents of the journal file `fileName` of `programDir`, as readDocuments
  // prepares them.
  TForm2(const QString& programDir, const QString& fileName, QWidget* owner);

  QPlainTextEdit* Memo1;
  QLabel* Label2;
  QLabel* Label1;
  QLineEdit* edHladaj;
  QPushButton* Button1;
  QFrame* pError;
  QLabel* Label3;
  QPushButton* btOK;

  QString ViewedFileName;
  bool loaded() const { return loaded_; }

  void FormCreate();
  void FormShow();
  void FormClose();
  void Button1Click();
  void btOKClick();
  void edHladajChange();
  void Memo1Enter();
  void ScrollMemoToLine(int line);

  static QColor lightGreen() { return QColor(0xCD, 0xFF, 0xAE); }
  static QColor lightRed() { return QColor(0xFF, 0xBF, 0xBF); }
  QColor memoBackground() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setMemoBackground(const QColor& color);

  QString programDir_;
  QStringList documentLines_;  // the lines of the ".xx" file, as shown
  bool loaded_ = false;
};
