#include "AboutLayout.h"

#include <algorithm>

namespace vocamo::app {

AboutLayout LayoutForMode(AboutMode mode, bool hasLicenseText, bool displayDeclineButton) {
  AboutLayout layout;
  if (mode == AboutMode::Logo) return layout;
  if (!hasLicenseText) {
    layout.smallOk = true;
    return layout;
  }
  layout.bottomOk = true;
  layout.decline = displayDeclineButton;
  layout.licensePanel = true;
  layout.clientHeight = kAboutLicenseHeight;
  return layout;
}

bool FadesAtTick(FadeLabel label, int tick) {
  // Copyright from the first tick, the home page after tick 3, the e-mail after 6, the
  // additional lines after 9 and 12 and from 16.
  constexpr int kFirstTick[] = {1, 4, 7, 10, 13, 16};
  return tick >= kFirstTick[int(label)];
}

uint32_t FadeStep(uint32_t colour, uint32_t target) {
  if (colour >= target) return colour;
  uint32_t result = colour & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (colour >> shift) & 0xFF;
    const uint32_t t = (target >> shift) & 0xFF;
    // Each channel on its own, so that none carries into the next.
    result |= (c < t ? std::min(c + 26, t) : c) << shift;
  }
  return result;
}

}  // namespace vocamo::app
