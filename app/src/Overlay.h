// The instruction text laid over an empty display: white anti-aliased lines drawn once into an
// image and shown at half its size, centred, without catching the mouse.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

namespace vocamo::app {

struct OverlayLine {
  QString text;
  int pointSize;
};

// The extent of `text` measured at 16 times the point size, each dimension / 16 + 1.
QSize MeasureOverlayText(const QFont& font, const QString& text, int pointSize);
// The bitmap of the lines: each starts 10 pixels below the previous one's height.
QImage DrawOverlayImage(const QList<OverlayLine>& lines);

class OverlayWidget : public QWidget {
 public:
  OverlayWidget(QWidget* display, const QString& name, QImage image);
  const QImage& Image() const { return image_; }
  // Where the half-size image is drawn inside the widget.
  QRect ImageRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QImage image_;
};

}  // namespace vocamo::app
