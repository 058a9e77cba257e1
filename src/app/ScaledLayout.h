// ScaledLayout: shows one content widget of a fixed reference size scaled to
// the layout's actual size, so resizing the window zooms the content instead
// of rearranging it. The content lives in a graphics scene through a proxy;
// mouse and wheel events reach it scaled back. UI thread only; the layout
// owns the content widget.
#pragma once

#include <QGraphicsView>

class QGraphicsProxyWidget;

class ScaledLayout : public QGraphicsView {
 public:
  ScaledLayout(QWidget* content, QSize referenceSize, QWidget* parent = nullptr);

  void SetReferenceWidth(int width);
  QSize ReferenceSize() const { return reference_; }
  QWidget* Content() const { return content_; }
  // Redrawing is suspended between these two calls.
  void BeginUpdate();
  void EndUpdate();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();

  QWidget* content_;
  QGraphicsProxyWidget* proxy_;
  QSize reference_;
};
