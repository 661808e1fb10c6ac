// What the windows need from outside: where the program lives, which Lua to run, and how
// a message reaches the operator (tests answer the questions themselves).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace kestrin {

using MessageFn = std::function<QMessageBox::StandardButton(
    QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons)>;

struct Environment {
  QString programDir;             // the work directory: tools, downloads and outputs live here
  QString luaProgram = "lua5.1";  // the system's Lua 5.1 interpreter
  MessageFn message;              // empty: a real message box
  // Asks where to save a file (caption, suggested path, filter); an empty answer saves
  // nothing. Empty: the file dialog.
  std::function<QString(QWidget* parent, const QString& caption, const QString& suggested,
                        const QString& filter)>
      saveFileName;
  // Bytes deployed in place of the named carried tools (tests); empty in the program.
  QHash<QString, QByteArray> toolStandIns;
};

// The application's title, also the caption of its message boxes.
inline const char* const kAppTitle = "Tarvex 2009 Tester by Orvane s.r.o";

// Shows `text` through env.message, or in a message box captioned with the title.
QMessageBox::StandardButton showMessage(const Environment& env, QWidget* parent,
                                        QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Asks through env.saveFileName, or with the file dialog.
QString askSaveFileName(const Environment& env, QWidget* parent, const QString& caption,
                        const QString& suggested, const QString& filter);

// Arial, Courier New and MS Sans Serif fall back to their metric-compatible fonts.
void installFontSubstitutes();

}  // namespace kestrin
