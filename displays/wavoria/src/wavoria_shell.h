// What TWavoria's navigation, input and control bar run on: its two scroll bars as the
// navigation sees them, and the component answering the core logic's questions.
#pragma once

#include "vocamo/wavoria.h"
#include "vocamo/wavoria_control_bar.h"
#include "vocamo/wavoria_input.h"
#include "vocamo/wavoria_navigation.h"

namespace vocamo::wavoria {

// The Windows bar: the VCL Max includes the page, the Qt range ends at Max - PageSize.
class WindowsBarAccess : public IWavoriaScrollBar {
 public:
  // Keeps a reference, so the bar must outlive this object.
  explicit WindowsBarAccess(TSampleScrollBar& bar) : bar_(bar) {}
  bool Flat() const override { return false; }
  // Adds the page back on: a Qt maximum of 900 with a page step of 100 is reported as 1000. The
  // sum changes with either of them, so the page has to be up to date before Max is read.
  double Max() const override { return bar_.maximum() + bar_.pageStep(); }
  void SetMax(double value) override;
  double Position() const override { return bar_.value(); }
  void SetPosition(double value) override;
  double PageSize() const override { return bar_.pageStep(); }
  int Tag() const override { return bar_.Tag; }
  void SetTag(int value) override { bar_.Tag = value; }

 private:
  TSampleScrollBar& bar_;
};

// The same interface over the flat bar. Its Max and page size are passed on unchanged, so callers
// can treat both bars alike.
class FlatBarAccess : public IWavoriaScrollBar {
 public:
  explicit FlatBarAccess(TSampleFlatScrollBar& bar) : bar_(bar) {}
  bool Flat() const override { return true; }
  double Max() const override { return bar_.Max(); }
  void SetMax(double value) override { bar_.SetMax(value); }
  double Position() const override { return bar_.Position(); }
  void SetPosition(double value) override { bar_.SetPosition(value); }
  double PageSize() const override { return bar_.PageSize(); }
  int Tag() const override { return bar_.Tag; }
  void SetTag(int value) override { bar_.Tag = value; }

 private:
  TSampleFlatScrollBar& bar_;
};

// One object answers for three hosts, so a question they share, such as the panel width, has a
// single answer. Being nested in TWavoria, it may read the component's private members. Most
// answers are read from the component at the time of the call and not cached here.
class TWavoria::Shell : public TWavoriaNavigationHost, public TWavoriaInputHost, public TWavoriaControlsHost {
 public:
  explicit Shell(TWavoria& display);

  // Navigation.
  IWavoriaScrollBar* ScrollBar() override;
  bool Animated(TWavoriaNavigationAnimation animation) override;
  int AnimationDuration() override { return d_.AnimationDuration; }
  // With SampleScroll off the play status handler is not asked at all, because the test stops at
  // the first condition.
  bool FollowingPlayback() override { return d_.SampleScroll && d_.IsPlaying(); }
  bool AllowWheelZoom() override { return d_.AllowWheelZoom; }
  double LimitZoom(double value) override { return d_.LimitZoom(value); }
  // Goes to the input object and not to the component, so navigation and mouse handling share one
  // conversion from pixels to positions.
  double MousePosition2XValue(int x) override { return input.MousePosition2XValue(x); }
  int MouseX() override { return d_.FMouseX; }
  int PanelWidth() override { return d_.FPanelWidth; }
  void Sleep(int milliseconds) override;
  void ZoomChanged(TWavoriaItem* item, double zoom) override;
  void ZoomFinished(TWavoriaItem* item, double zoom) override;
  void Scrolled() override;
  void MouseWheel(int& delta) override;

  // Input.
  int PanelHeight() override { return d_.FPanelHeight; }
  bool ShowMarkers() override { return d_.ShowMarkers; }
  bool AllowQuickPlay() override { return d_.AllowQuickPlay; }
  bool AllowAmplitudeChangeWithKey() override { return d_.AllowAmplitudeChangeWithKey; }
  void SetPanelCursor(bool split) override;
  TWavoriaPlayStatus PlayStatus(TWavoriaItem* item) override;
  void Play(TWavoriaItem* item, double position) override;
  void Pause(TWavoriaItem* item) override;
  void KeyDown(int& code) override;
  void SetPlayPauseLabel() override { d_.SetPlayPauseLabel(); }

  // Control bar.
  bool SampleScroll() override { return d_.SampleScroll; }
  // The same flag that FollowPlayback tests on the render thread, so a change takes effect with
  // one of the next frames.
  void SetSampleScroll(bool value) override { d_.SampleScroll = value; }
  void SelectAll() override { d_.SelectAll(); }
  void SelectFromBeginning() override { d_.SelectFromBeginning(); }
  void SelectToEnd() override { d_.SelectToEnd(); }
  void Zoom() override { d_.Zoom(); }
  void ShowAll() override { d_.ShowAll(); }
  // Looked up on each call, and null when the active index names no item, so callers have to check
  // it.
  TWavoriaItem* ActiveItem() override { return d_.ItemAt(d_.FActiveIndex); }
  void CustomControlClick(int index) override;

  WindowsBarAccess windowsBar;
  FlatBarAccess flatBar;
  // Members are built in the order of declaration, with d_ after these two. Their constructors
  // must therefore not call back into host methods that go through d_.
  TWavoriaNavigation navigation;
  TWavoriaInput input;

 private:
  TWavoria& d_;
};

}  // namespace vocamo::wavoria
