// ScaledLayout: shows one content widget of a fixed reference size scaled to
// the layout's actual size, so resizing the window zooms the content instead
// of rearranging it. The content lives in a graphics scene through a proxy;
// mouse and wheel events reach it scaled back. A size grip inside the content
// could only resize the content, so the layout can keep a grip of its own in
// its bottom-right corner, outside the scene, that resizes the window.
// UI thread only; the layout owns the content widget and its grip.
#pragma once

#include <QGraphicsView>

class QGraphicsProxyWidget;
class QSizeGrip;

class ScaledLayout : public QGraphicsView {
 public:
  ScaledLayout(QWidget* content, QSize referenceSize, QWidget* parent = nullptr);

  void SetReferenceWidth(int width);
  // Shows a size grip in the bottom-right corner that resizes the window.
  void ShowSizeGrip();
  QSize ReferenceSize() const { return reference_; }
  QWidget* Content() const { return content_; }
  // Redrawing is suspended between these two calls.
  void BeginUpdate();
  void EndUpdate();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();
  void PlaceSizeGrip();

  QWidget* content_;
  QGraphicsProxyWidget* proxy_;
  QSize reference_;
  QSizeGrip* sizeGrip_ = nullptr;
};
