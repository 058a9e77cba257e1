// Glyphs: the pictures the program draws itself — the five UpdateState glyphs
// of the grid (42 x 42, a green symbol on a dark square), the logo and the
// application icon made from it. GUI thread only (QPixmap).
#pragma once

#include <QPixmap>

class QPainter;

// Glyph for an UpdateState value 0..4; a null pixmap for other values.
QPixmap UpdateStateGlyph(int state);
QPixmap LogoPixmap(int size);

// The logo and the icon (the logo on a dark rounded square) drawn into a 100 x
// 100 box at the painter's current transform. The package's icon files are
// painted with these, so the menu shows what the window shows.
void PaintLogo(QPainter& p);
void PaintAppIcon(QPainter& p);
