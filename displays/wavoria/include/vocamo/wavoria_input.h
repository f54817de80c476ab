// The waveform display's mouse and keys without widgets: pixel columns to positions along the
// active item, the marker under the mouse, selection edits with the left and right buttons,
// marker moves and deletes, quick play, and the amplitude and play keys. A changed selection
// goes to the core's SelectionChanged, which hands it to the geometry builders.
#pragma once

#include <cstdint>

#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {

// The virtual-key codes the display's keys react to.
inline constexpr int kKeyNumpadMinus = 109;
inline constexpr int kKeyNumpadPlus = 107;
inline constexpr int kKeySpace = 32;

// What the input needs of the display shell.
class TWavoriaInputHost {
 public:
  virtual ~TWavoriaInputHost() = default;
  // The drawing panel's size in logical pixels.
  virtual int PanelWidth() = 0;
  virtual int PanelHeight() = 0;
  virtual bool ShowMarkers() = 0;
  virtual bool AllowQuickPlay() = 0;
  virtual bool AllowAmplitudeChangeWithKey() = 0;
  // The drawing panel's cursor: the split cursor over a marker, else the arrow.
  virtual void SetPanelCursor(bool split) = 0;
  // OnNeedPlayStatus (wvpsStoped when unassigned), OnPlay, OnPause, OnKeyDown.
  virtual TWavoriaPlayStatus PlayStatus(TWavoriaItem* item) = 0;
  virtual void Play(TWavoriaItem* item, double position) = 0;
  virtual void Pause(TWavoriaItem* item) = 0;
  virtual void KeyDown(int& code) = 0;
  // The control bar's play/pause symbol.
  virtual void SetPlayPauseLabel() = 0;
};

class TWavoriaInput {
 public:
  enum Button { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

  TWavoriaInput(TWavoriaCore& core, TWavoriaInputHost& host) : core_(core), host_(host) {}

  // The position under pixel column x of the drawing panel; runs the marker hover test.
  double MousePosition2XValue(int x);
  // The row (series index) of a wvtMulti item under pixel row y.
  int MousePosition2Index(int y) const;

  // The drawing panel's messages: a press, a move (while the renderer is up), a release, the
  // mouse leaving the panel.
  void MouseButtonDown(Button button, int x, int y);
  void MouseDrag(int x, int y);
  void MouseButtonUp(Button button);
  void MouseLeave();
  // A key on the scroll bars: answers the code the default handling is to see.
  int KeyDown(int code);

  int MouseX() const { return mouseX_; }
  int MouseY() const { return mouseY_; }
  bool MovingMarker() const { return movingMarker_; }
  bool MovingSelection() const { return movingSelection_; }
  bool ButtonLeft() const { return buttonLeft_; }
  bool ButtonRight() const { return buttonRight_; }

 private:
  TWavoriaItem* Active() const { return core_.ItemAt(core_.FActiveIndex); }
  // The left-press and right-press selection rules at the snapped value.
  void SelectStart(TWavoriaItem* item, double value, int y);
  void SelectEnd(TWavoriaItem* item, double value, int y);
  TWavoriaGraphItem* RowSeries(TWavoriaItem* item, int y) const;

  TWavoriaCore& core_;
  TWavoriaInputHost& host_;
  bool movingMarker_ = false, movingSelection_ = false;
  bool buttonLeft_ = false, buttonRight_ = false, buttonMiddle_ = false;
  int mouseX_ = 0, mouseY_ = 0;
};

}  // namespace vocamo::wavoria
