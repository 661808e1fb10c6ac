#include "artwork.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap renderArtwork(Artwork art, QSize size) {
  static const char* const kFiles[] = {":/images/listmark.svg", ":/images/passed.svg",
                                       ":/images/failed.svg"};
  QSvgRenderer svg(QString::fromLatin1(kFiles[static_cast<int>(art)]));
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter);
  return pixmap;
}
