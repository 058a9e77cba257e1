/*
 * Paints the program's own pictures with QPainter in fixed coordinates: the state glyphs into a
 * 42-pixel pixmap, and the logo and icon into a 100-unit box that LogoPixmap or other callers
 * scale to size.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include "devices/UpdateState.h"

namespace {

constexpr int kGlyphSize = 42;
const QColor kGreen(0x3c, 0xd0, 0x6a);
// The same green with alpha 110, for the dimmed check.
const QColor kDimGreen(0x3c, 0xd0, 0x6a, 110);
const QColor kSquare(0x26, 0x2a, 0x2e);

void DrawCheck(QPainter& p, bool dim) {
  QPainterPath path;
  path.moveTo(11, 22);
  path.lineTo(18, 29);
  path.lineTo(31, 13);
  // The dim check of UpdateOff is also thinner, 2 px against 4.
  p.setPen(QPen(dim ? kDimGreen : kGreen, dim ? 2 : 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
}

void DrawCircularArrow(QPainter& p) {
  p.setPen(QPen(kGreen, 3.5, Qt::SolidLine, Qt::RoundCap));
  const QRectF ring(10, 10, 22, 22);
  // Qt arc angles are in sixteenths of a degree: the arc starts at 60 degrees and sweeps 280,
  // leaving an 80-degree gap at the top for the arrow head.
  p.drawArc(ring, 60 * 16, 280 * 16);
  QPainterPath head;  // arrow head at the arc's open end
  head.moveTo(27, 6);
  head.lineTo(33, 13);
  head.lineTo(24, 15);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawPath(head);
}

void DrawCrossedTools(QPainter& p) {
  p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(12, 30, 30, 12);  // screwdriver
  p.drawLine(12, 12, 30, 30);  // wrench handle
  p.setPen(QPen(kGreen, 3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(11, 11), 4, 4);  // wrench jaw
}

}  // namespace

QPixmap UpdateStateGlyph(int state) {
  // data() also guards the range; this check covers other callers.
  if (state < 0 || state >= kUpdateStateCount) return {};
  QPixmap pixmap(kGlyphSize, kGlyphSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kSquare);
  p.drawRoundedRect(QRectF(1, 1, kGlyphSize - 2, kGlyphSize - 2), 5, 5);
  switch (state) {
    case UpdateOff:
      DrawCheck(p, true);
      break;
    case UpdateMarked:
      DrawCheck(p, false);
      break;
    case UpdateStarted:
    // A started job and a resetting device share the circular arrow.
    case UpdateResetting:
      DrawCircularArrow(p);
      break;
    case UpdateInstalling:
      DrawCrossedTools(p);
      break;
  }
  return pixmap;
}

QPixmap LogoPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 100-unit box onto the pixmap, e.g. a factor of 0.48 for size 48.
  p.scale(size / 100.0, size / 100.0);
  PaintLogo(p);
  return pixmap;
}

void PaintLogo(QPainter& p) {
  // A speaker cone with three sound waves.
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  QPainterPath cone;
  cone.moveTo(14, 40);
  cone.lineTo(28, 40);
  cone.lineTo(46, 24);
  cone.lineTo(46, 76);
  cone.lineTo(28, 60);
  cone.lineTo(14, 60);
  cone.closeSubpath();
  p.drawPath(cone);
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    p.setPen(QPen(kGreen, 5, Qt::SolidLine, Qt::RoundCap));
    const qreal r = 14 + i * 11;
    // Each wave is centred on the cone's tip (46, 50), with radii 14, 25 and 36, and spans -45 to
    // +45 degrees, so it opens to the right.
    p.drawArc(QRectF(46 - r, 50 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  }
  p.restore();
}

void PaintAppIcon(QPainter& p) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(kSquare);
  // The square is drawn first and the painter restored, so the logo lies on top with the caller's
  // pen and brush.
  p.drawRoundedRect(QRectF(4, 4, 92, 92), 14, 14);
  p.restore();
  PaintLogo(p);
}
