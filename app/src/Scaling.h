// Scaling of the user interface to the DPI chosen at start ("Scaling" in the settings file, or
// the screen's). Qt already scales by the screen's device-pixel ratio; only the remaining
// factor DPI / (96 x ratio) is applied to fonts and the sizes the windows scale themselves.
#pragma once

#include <QSize>

class QWidget;

namespace vocamo::app {

// The DPI to use for a window of `form` pixels (at 96 DPI) on a monitor of `monitor` pixels:
// `dpi` when the scaled window fits (the height with 64 pixels to spare), otherwise the
// largest DPI that fits.
int FitScalingToMonitor(QSize form, QSize monitor, int dpi);
// The same for a window, on the monitor under the mouse cursor (else the primary screen).
int FitScalingToMonitor(const QWidget* form, int dpi);
// The factor still to apply for `dpi` on the screen of `widget`.
double RemainingScale(const QWidget* widget, int dpi);
// Scales the icons of the tool buttons under `control` by numerator / denominator.
void ScaleToolBarImages(QWidget* control, int numerator, int denominator);
// For a dialog: fit the DPI to the monitor, scale its tool-bar images, size and font, and
// centre it on the screen. Nothing happens at the remaining factor 1.
void ScaleForm(QWidget* form, int dpi);

}  // namespace vocamo::app
