/*
 * Fits a requested DPI to the monitor and applies what Qt's own scaling leaves over. ScaleForm
 * drives it: FitScalingToMonitor lowers the DPI if the form would not fit, RemainingScale turns it
 * into a factor, and that factor is applied to icons, font, form and child widgets. Scaling works
 * on current sizes, so a second call on the same form would scale it again.
 */
#include "Scaling.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QWidget>
#include <cmath>

namespace vocamo::app {

namespace {

// No screen lies under the cursor when it is in a gap between monitors. The result can still be
// null if there is no screen at all.
QScreen* ScreenUnderCursor() {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

int FitScalingToMonitor(QSize form, QSize monitor, int dpi) {
  if (form.width() <= 0 || form.height() <= 0) return dpi;
  const int64_t w = int64_t(form.width()) * dpi / 96;
  const int64_t h = int64_t(form.height()) * dpi / 96;
  if (monitor.width() >= w && monitor.height() - 64 >= h) return dpi;
  // A form of 800 x 600 at 192 DPI needs 1600 x 1200. On 1366 x 768 the width allows 163 and the
  // height, less 64, allows 112, so 112 is returned.
  const int byWidth = int(std::trunc(double(monitor.width()) / form.width() * 96));
  const int byHeight = int(std::trunc(double(monitor.height() - 64) / form.height() * 96));
  return std::min(byWidth, byHeight);
}

int FitScalingToMonitor(const QWidget* form, int dpi) {
  QScreen* screen = ScreenUnderCursor();
  if (!screen) return dpi;
  const double ratio = screen->devicePixelRatio();
  // Qt reports the geometry in device-independent pixels; the ratio turns it into physical ones.
  const QSize monitor(int(screen->geometry().width() * ratio), int(screen->geometry().height() * ratio));
  return FitScalingToMonitor(form->size(), monitor, dpi);
}

double RemainingScale(const QWidget* widget, int dpi) {
  const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  // 192 DPI at ratio 1.5 leaves 192 / 144, about 1.33.
  return dpi / (96.0 * ratio);
}

void ScaleToolBarImages(QWidget* control, int numerator, int denominator) {
  if (denominator == 0) return;
  for (QToolButton* button : control->findChildren<QToolButton*>()) {
    const QSize icon = button->iconSize();
    button->setIconSize(QSize(icon.width() * numerator / denominator, icon.height() * numerator / denominator));
    const QSize min = button->minimumSize();
    const QSize max = button->maximumSize();
    button->setMinimumSize(min * numerator / denominator);
    // QWIDGETSIZE_MAX means "no limit" and must stay unscaled.
    button->setMaximumSize(max.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : max.width() * numerator / denominator,
                           max.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : max.height() * numerator / denominator);
  }
}

void ScaleForm(QWidget* form, int dpi) {
  if (dpi == 96) return;
  const int fitted = FitScalingToMonitor(form, dpi);
  const double factor = RemainingScale(form, fitted);
  if (std::abs(factor - 1.0) < 0.01) return;
  const int numerator = int(std::lround(factor * 96));
  ScaleToolBarImages(form, numerator, 96);
  QFont font = form->font();
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
  form->setFont(font);
  const QSize size = form->size() * factor;
  // Equal limits mark a fixed-size form, which a plain resize could not change.
  if (form->minimumSize() == form->maximumSize()) form->setFixedSize(size);
  else form->resize(size);
  for (QWidget* child : form->findChildren<QWidget*>()) {
    const QRect g = child->geometry();
    // Child geometry is relative to the parent, so nested widgets do not compound the factor.
    child->setGeometry(QRect(g.topLeft() * factor, g.size() * factor));
  }
  if (QScreen* screen = ScreenUnderCursor()) form->move(screen->availableGeometry().center() - form->rect().center());
}

}  // namespace vocamo::app
