/*
 * Draws one 20×20 antialiased picture per device stage on a transparent pixmap. The pictures are a
 * green check for verified, two blue-grey bars for unchanged, a red cross for failed and an orange
 * slashed circle for not back. Started, Uploaded, Installing and Restarting share three grey dots.
 */
#include "app/ResultGlyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSize = 20;

}  // namespace

QPixmap ResultGlyph(DeviceStage stage) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Draws outlines only: the helper sets round caps and joins and clears the brush, which the dots
  // case sets for itself.
  const auto pen = [&](const QColor& c, double w) {
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
  };
  // A stage not named below leaves the pixmap fully transparent.
  switch (stage) {
    case DeviceStage::Verified: {
      pen(QColor(0x2e, 0xa0, 0x4f), 3);
      QPainterPath check;
      check.moveTo(4, 10.5);
      check.lineTo(8.5, 15);
      check.lineTo(16, 5);
      p.drawPath(check);
      break;
    }
    case DeviceStage::Unchanged:
      pen(QColor(0x6a, 0x8a, 0x9a), 2.5);
      p.drawLine(QPointF(4, 7.5), QPointF(16, 7.5));
      p.drawLine(QPointF(4, 12.5), QPointF(16, 12.5));
      break;
    case DeviceStage::Failed:
      pen(QColor(0xd0, 0x3a, 0x2f), 3);
      p.drawLine(QPointF(5, 5), QPointF(15, 15));
      p.drawLine(QPointF(15, 5), QPointF(5, 15));
      break;
    case DeviceStage::NotBack:
      pen(QColor(0xe0, 0x8a, 0x1e), 2.5);
      p.drawEllipse(QRectF(3.5, 3.5, 13, 13));
      p.drawLine(QPointF(6, 14), QPointF(14, 6));
      break;
    case DeviceStage::Started:
    case DeviceStage::Uploaded:
    case DeviceStage::Installing:
    case DeviceStage::Restarting:
      // Stopped on the way: three dots.
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x90, 0x90, 0x90));
      // The dots are centred at x = 4.5, 10 and 15.5, spread evenly across the 20-pixel width.
      for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(4.5 + i * 5.5, 10), 1.8, 1.8);
      break;
  }
  return pixmap;
}
