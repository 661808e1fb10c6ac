/*
 * Draws one of the built-in SVG pictures, scaled to the requested size, on a transparent pixmap,
 * registering the picture resources on the first call.
 */
#include "frontend/artwork.h"

#include <QPainter>
#include <QSvgRenderer>

static void loadArtwork() {
  // The pictures are compiled into a static library: register them explicitly.
  static const bool loaded = [] {
    Q_INIT_RESOURCE(artwork);
    return true;
  }();
  (void)loaded;
}

QPixmap renderArtwork(Artwork art, QSize size) {
  loadArtwork();
  // Indexed by the numeric Artwork value, so this order must follow the enum's.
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
