// The program's own pictures, drawn from its SVG artwork at the size a control needs.
#pragma once

#include <QPixmap>
#include <QSize>

enum class Artwork { ListMark, Passed, Failed };

QPixmap renderArtwork(Artwork art, QSize size);
