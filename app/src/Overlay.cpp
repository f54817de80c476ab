#include "Overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace vocamo::app {

namespace {

QFont OverlayFont(int pointSize) {
  QFont font("Tahoma");
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  return font;
}

}  // namespace

QSize MeasureOverlayText(const QFont& base, const QString& text, int pointSize) {
  QFont font = base;
  font.setPointSize(pointSize * 16);
  const QFontMetrics metrics(font);
  return QSize(metrics.horizontalAdvance(text) / 16 + 1, metrics.height() / 16 + 1);
}

QImage DrawOverlayImage(const QList<OverlayLine>& lines) {
  int width = 0;
  int top = 0;
  QList<int> tops;
  for (int i = 0; i < lines.size(); ++i) {
    const QSize size = MeasureOverlayText(OverlayFont(lines[i].pointSize), lines[i].text, lines[i].pointSize);
    tops.append(top);
    width = std::max(width, size.width());
    top += size.height() + (i + 1 < lines.size() ? 10 : 0);
  }
  QImage image(std::max(1, width + 1), std::max(1, top + 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::white);
  for (int i = 0; i < lines.size(); ++i) {
    const QFont font = OverlayFont(lines[i].pointSize);
    painter.setFont(font);
    painter.drawText(QPoint(0, tops[i] + QFontMetrics(font).ascent()), lines[i].text);
  }
  return image;
}

OverlayWidget::OverlayWidget(QWidget* display, const QString& name, QImage image)
    : QWidget(display), image_(std::move(image)) {
  setObjectName(name);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(display->rect());
  display->installEventFilter(this);
}

QRect OverlayWidget::ImageRect() const {
  int w = image_.width() / 2;
  int h = image_.height() / 2;
  // A display narrower (or lower) than the text gets it shrunk to fit, not cut at both sides.
  if (w > width() || h > height()) {
    const double scale = std::min(double(width()) / std::max(w, 1), double(height()) / std::max(h, 1));
    w = int(w * scale);
    h = int(h * scale);
  }
  const int left = (width() - w) / 2;
  const int top = (height() - h) / 2;
  return QRect(left, top, w, h);
}

void OverlayWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(ImageRect(), image_);
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace vocamo::app
