#include "app/ScaledLayout.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QSizeGrip>

ScaledLayout::ScaledLayout(QWidget* content, QSize referenceSize, QWidget* parent)
    : QGraphicsView(parent), content_(content), reference_(referenceSize) {
  auto* scene = new QGraphicsScene(this);
  setScene(scene);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Shapes are drawn without antialiasing: the content is rectangles and
  // lines, crisper on whole pixels, and antialiased fills under the scale
  // made each repaint of the grid cost about 40% more. Text and the glyph
  // pixmaps stay smooth.
  setRenderHints(QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  content_->resize(reference_);
  proxy_ = scene->addWidget(content_);
  Fit();
}

void ScaledLayout::SetReferenceWidth(int width) {
  reference_.setWidth(width);
  content_->resize(reference_);
  Fit();
}

void ScaledLayout::ShowSizeGrip() {
  if (!sizeGrip_) sizeGrip_ = new QSizeGrip(this);
  sizeGrip_->show();
  PlaceSizeGrip();
}

void ScaledLayout::PlaceSizeGrip() {
  if (!sizeGrip_) return;
  const QSize size = sizeGrip_->sizeHint();
  sizeGrip_->setGeometry(width() - size.width(), height() - size.height(), size.width(),
                         size.height());
  sizeGrip_->raise();
}

void ScaledLayout::BeginUpdate() {
  setUpdatesEnabled(false);
}

void ScaledLayout::EndUpdate() {
  setUpdatesEnabled(true);
  viewport()->update();
}

void ScaledLayout::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  Fit();
  PlaceSizeGrip();
}

void ScaledLayout::Fit() {
  const QRectF area(QPointF(0, 0), QSizeF(reference_));
  scene()->setSceneRect(area);
  if (viewport()->width() <= 0 || viewport()->height() <= 0) return;
  resetTransform();
  scale(viewport()->width() / area.width(), viewport()->height() / area.height());
}
