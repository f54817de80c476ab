// The axis captions of the waveform display's active item: which values the grid has, their
// texts and where each caption label sits on the four strips around the drawing panel. The
// display shell turns the list into labels (a create pass) or re-texts its labels from it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vocamo/wavoria_model.h"
#include "vocamo/wavoria_text.h"

namespace vocamo::wavoria {

enum class TCaptionStrip { Top, Left, Bottom, Right };

struct TCaptionLabel {
  TCaptionStrip strip;
  std::string text;
  int left = 0, top = 0;  // on its strip
  bool operator==(const TCaptionLabel&) const = default;
};

struct TCaptionLayout {
  int panelWidth = 0, panelHeight = 0;  // the drawing panel
  int leftStripWidth = 0, topStripHeight = 0;
};

struct TCaptionTexts {
  // OnNeedAxisXText / OnNeedAxisYText; unset gives the axis' own float format.
  std::function<std::string(double value)> axisX, axisY;
  // The width of a text in the horizontal axis' font.
  std::function<int(const std::string& text)> widthX;
  TNumberSeparators separators;
};

// The vertical axis' range R, or NaN when it is not finite (no vertical captions then).
double CaptionRangeY(const TWavoriaItem& item);

// The captions of the chosen axes in creation order (vertical first, then horizontal); empty
// texts make no label. Nothing when both axes are invisible.
std::vector<TCaptionLabel> ComputeCaptions(const TWavoriaItem& item, const TCaptionLayout& layout, bool x, bool y,
                                           const TCaptionTexts& texts);

}  // namespace vocamo::wavoria
