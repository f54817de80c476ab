// The about box's layouts of its two modes and the step of its label fade, as plain functions.
#pragma once

#include <cstdint>

namespace vocamo::app {

inline constexpr int kAboutTopPanelHeight = 154;
inline constexpr int kAboutLicenseHeight = 472;

// Logo mode: the picture alone, as a splash. About mode: with the OK buttons and, when there is
// a licence text, the licence panel below.
enum class AboutMode { Logo, About };

// What the user sees: the small OK button on the logo, the bottom OK and Decline buttons and the
// licence panel, and the client height. A button outside the client height counts as hidden,
// so that it cannot take the focus either.
struct AboutLayout {
  bool smallOk = false;
  bool bottomOk = false;
  bool decline = false;
  bool licensePanel = false;
  int clientHeight = kAboutTopPanelHeight + 2;
};

AboutLayout LayoutForMode(AboutMode mode, bool hasLicenseText, bool displayDeclineButton);

// The labels that fade in, in the order they join: copyright, home page, e-mail and the three
// additional lines.
enum class FadeLabel { Copyright, HomePage, Email, Additional1, Additional2, Additional3 };

// Whether the label is raised at this tick of the fade timer (counted from 1).
bool FadesAtTick(FadeLabel label, int tick);

// One fade step of a colour value (red in the low byte): below `target` it rises by 26 in each
// channel that is below the target's, each channel stopping at the target's; otherwise it stays.
uint32_t FadeStep(uint32_t colour, uint32_t target);

}  // namespace vocamo::app
