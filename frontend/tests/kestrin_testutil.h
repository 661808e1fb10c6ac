// Shared helpers of the window tests: a private program directory and a message recorder.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "frontend/environment.h"
#include "frontend/main_window.h"

struct Message {
  QMessageBox::Icon icon;
  QString text;
};

// Answers the window's questions and keeps every message it showed.
struct Operator {
  QList<Message> messages;
  QMessageBox::StandardButton answer = QMessageBox::Yes;

  kestrin::MessageFn hook() {
    return [this](QWidget*, QMessageBox::Icon icon, const QString& text,
                  QMessageBox::StandardButtons buttons) {
      messages.append({icon, text});
      return buttons.testFlag(answer) ? answer : QMessageBox::Ok;
    };
  }
  QStringList texts() const {
    QStringList t;
    for (const Message& m : messages) t << m.text;
    return t;
  }
};

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data, bool executable = false) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.write(data);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  return true;
}

// Pixels of `color` (within a small tolerance) in `area` of `image`.
inline int countPixels(const QImage& image, const QRect& area, QColor color, int tolerance = 60) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
              std::abs(c.blue() - color.blue()) <=
          tolerance)
        ++n;
    }
  return n;
}

// Marks and texts are checked by the colour of the pixels the window drew.
inline bool isGreen(QColor c) {
  return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}
inline bool isRed(QColor c) {
  return c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

inline int countWhere(const QImage& image, const QRect& area, bool (*pred)(QColor)) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y) && pred(image.pixelColor(x, y))) ++n;
  return n;
}
