#include "frontend/environment.h"

#include <QFileDialog>
#include <QFont>

namespace kestrin {

QMessageBox::StandardButton showMessage(const Environment& env, QWidget* parent,
                                        QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
  // A handler set in the environment answers in place of the box, so no window opens here.
  if (env.message) return env.message(parent, icon, text, buttons);
  QMessageBox box(icon, QString::fromUtf8(kAppTitle), text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString askSaveFileName(const Environment& env, QWidget* parent, const QString& caption,
                        const QString& suggested, const QString& filter) {
  if (env.saveFileName) return env.saveFileName(parent, caption, suggested, filter);
  return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

void installFontSubstitutes() {
  // Qt tries the substitutes in the order given when the named family is not installed.
  QFont::insertSubstitutions("Arial", {"Liberation Sans", "Arimo", "DejaVu Sans"});
  QFont::insertSubstitutions("MS Sans Serif", {"Arial", "Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"});
}

}  // namespace kestrin
