// Glyphs: the pictures the program draws itself — the five UpdateState glyphs
// of the grid (42 x 42, a green symbol on a dark square) and the logo.
// GUI thread only (QPixmap).
#pragma once

#include <QPixmap>

// Glyph for an UpdateState value 0..4; a null pixmap for other values.
QPixmap UpdateStateGlyph(int state);
QPixmap LogoPixmap(int size);
