// The view window, the two bars and the zoom, show-all and wheel operations on the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "vocamo/wavoria_navigation.h"

namespace vocamo::wavoria {
namespace {

class FakeHost;

// A bar that behaves as the real ones: the Windows bar keeps its place within 0 ... Max - PageSize,
// the flat bar ignores a place outside 0 ... Max; a change calls the change handler.
class FakeBar : public IWavoriaScrollBar {
 public:
  explicit FakeBar(bool flat) : flat_(flat) {}
  bool Flat() const override { return flat_; }
  double Max() const override { return max_; }
  void SetMax(double value) override {
    max_ = value;
    // Shrinking the range pulls the position back and thereby notifies the navigation, as a move
    // would. The inner max keeps the upper bound at 0 or more when the page is larger than the
    // range, since clamp needs ordered bounds.
    if (!flat_) Place(std::clamp(position_, 0.0, std::max(0.0, max_ - page_)));
  }
  double Position() const override { return position_; }
  void SetPosition(double value) override {
    if (flat_) {
      if (value < 0 || value > max_) return;
      Place(value);
    } else {
      // The Windows bar stores whole steps: 2999.7 is kept as 2999.
      Place(std::clamp(std::trunc(value), 0.0, std::max(0.0, max_ - page_)));
    }
  }
  double PageSize() const override { return page_; }
  int Tag() const override { return tag_; }
  void SetTag(int value) override { tag_ = value; }

  // Set by the fixture after construction, because the bar and the navigation refer to each other.
  // While it is null, moves are counted but not reported.
  TWavoriaNavigation* navigation = nullptr;
  int changes = 0;

 private:
  // The position is stored before the handler runs, because the handler reads it back from the
  // bar. Setting the same position again calls nothing, which also ends a loop between bar and
  // view.
  void Place(double value) {
    if (value == position_) return;
    position_ = value;
    ++changes;
    if (navigation) navigation->OnScrollBarChange();
  }
  bool flat_;
  // The page equals the range, so at zoom 1 there is nothing to scroll.
  double max_ = 1000, position_ = 0, page_ = 1000;
  int tag_ = 0;
};

// Answers the navigation's questions from plain fields and records its events, so a test can set
// up a situation and then read what happened. Sleep returns at once and notes the duration.
class FakeHost : public TWavoriaNavigationHost {
 public:
  FakeHost(TWavoriaCore& core) : core_(core) {}
  IWavoriaScrollBar* ScrollBar() override { return bar; }
  bool Animated(TWavoriaNavigationAnimation) override { return animate; }
  int AnimationDuration() override { return duration; }
  bool FollowingPlayback() override { return following; }
  bool AllowWheelZoom() override { return allowWheel; }
  double LimitZoom(double value) override { return std::min(value, 1e12); }
  double MousePosition2XValue(int x) override {
    TWavoriaItem* item = core_.Items.GetItem(0);
    // Position plus the mouse's share of the visible length: with length 1000, zoom 2 and position
    // 0, x = 450 of 600 gives 0.75 x 500 = 375.
    return item->Position() + double(x) / width * item->Length() / item->Zoom();
  }
  int MouseX() override { return mouseX; }
  int PanelWidth() override { return width; }
  void Sleep(int ms) override { sleeps.push_back(ms); }
  void ZoomChanged(TWavoriaItem*, double zoom) override { zooms.push_back(zoom); }
  void ZoomFinished(TWavoriaItem*, double zoom) override { finished.push_back(zoom); }
  void Scrolled() override {
    ++scrolled;
    // The view is moved under the lock and the event fires after it.
    std::thread t([this] {
      // Tried from a second thread, because the display's lock can be taken repeatedly by its
      // holder; a try on the calling thread would succeed even while it is held.
      if (core_.CriticalSection.try_lock()) {
        core_.CriticalSection.unlock();
      } else {
        scrolledUnderLock = true;
      }
    });
    // Joined here so that the flag is written before the test reads it.
    t.join();
  }
  void MouseWheel(int& delta) override {
    ++wheels;
    if (wheelDeltaOverride) delta = *wheelDeltaOverride;
  }

  IWavoriaScrollBar* bar = nullptr;
  bool animate = false, following = false, allowWheel = true, scrolledUnderLock = false;
  int duration = 500, mouseX = 0, width = 600, scrolled = 0, wheels = 0;
  // A pointer rather than a value, so that an override of 0 can be told from no override at all.
  const int* wheelDeltaOverride = nullptr;
  std::vector<int> sleeps;
  std::vector<double> zooms, finished;

 private:
  TWavoriaCore& core_;
};

class NavigationTest : public ::testing::Test {
 protected:
  NavigationTest() : host_(core_), nav_(core_, host_) {
    item_ = core_.Items.Add();
    item_->SetLength(1000);
    core_.FActiveIndex = 0;
    // Possible in the constructor's body because the bars, though declared after the navigation,
    // have been built by then.
    Use(windows_);
  }
  // Links both directions: the bar reports to the navigation, and the host hands this bar out when
  // the navigation asks for one.
  void Use(FakeBar& bar) {
    bar.navigation = &nav_;
    host_.bar = &bar;
  }

  // The order of these members matters: the host and the navigation keep references to the core,
  // so it is built before them and destroyed after them.
  TWavoriaCore core_;
  FakeHost host_;
  TWavoriaNavigation nav_;
  FakeBar windows_{false}, flat_{true};
  TWavoriaItem* item_;
};

TEST(ScrollBarMappingTest, BothBarsAsTheDisplayMapsThem) {
  struct Case {
    bool flat;
    double max, page, value, stored;
  };
  // The Windows bar ends at Max - page = 3000, so 5000 becomes 3000. The flat bar uses its full
  // range and stretches the value: 1500 x 4000 / 3000 = 2000, and 3500 ends at 4000. With Max
  // equal to the page there is no range to stretch over, and the result is 0.
  for (const Case& c : {Case{false, 4000, 1000, 2999.7, 2999}, Case{false, 4000, 1000, 3000, 3000},
                        Case{false, 4000, 1000, 5000, 3000}, Case{true, 4000, 1000, 1500, 2000},
                        Case{true, 4000, 1000, 3500, 4000}, Case{true, 1000, 1000, 500, 0}}) {
    EXPECT_DOUBLE_EQ(ScrollBarPositionFor(c.flat, c.max, c.page, c.value), c.stored)
        << c.flat << " " << c.max << " " << c.value;
  }
  // The way back for the flat bar: 2000 x 3000 / 4000 = 1500. The Windows bar's position needs no
  // conversion, and an empty range gives 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(ScrollBarPositionOf(true, 4000, 2000, 1000), 1500);
  EXPECT_DOUBLE_EQ(ScrollBarPositionOf(false, 4000, 2000, 1000), 2000);
  EXPECT_DOUBLE_EQ(ScrollBarPositionOf(true, 0, 0, 1000), 0);
  // Halves are rounded to the even neighbour for the Windows bar, hence 2500 and 2502; the flat
  // bar keeps its fraction.
  EXPECT_DOUBLE_EQ(ScrollBarMaxFor(false, 2500.5), 2500);
  EXPECT_DOUBLE_EQ(ScrollBarMaxFor(false, 2501.5), 2502);
  EXPECT_DOUBLE_EQ(ScrollBarMaxFor(true, 2500.5), 2500.5);
  // The curve slows down towards the end: half of the steps cover three quarters of the way, and
  // the last step lands exactly on 1.
  EXPECT_DOUBLE_EQ(ZoomEase(8, 16), 0.75);
  EXPECT_DOUBLE_EQ(ZoomEase(16, 16), 1);
  EXPECT_EQ(ZoomAnimationSteps(500), 16);
  EXPECT_EQ(WheelAnimationSteps(500), 11);
}

TEST(ZoomLimitTest, TheFlatAndTheMissingBarStopShortOfOverflow) {
  TWavoriaCore core;
  for (TWavoriaScrollBarType type : {wvsbtFlat, wvsbtNone}) {
    core.FScrollBarType = type;
    EXPECT_DOUBLE_EQ(core.LimitZoom(5e6), 5e6);
    EXPECT_DOUBLE_EQ(core.LimitZoom(1e15), 1e12);
  }
  core.FScrollBarType = wvsbtWindows;
  // 2147483 times a page of 1000 is 2147483000, which still fits the 32-bit range of a Windows
  // scroll bar.
  EXPECT_DOUBLE_EQ(core.LimitZoom(5e6), 2147483.0);
}

TEST_F(NavigationTest, WithoutABarEveryGetterIsZeroAndSettersDoNothing) {
  host_.bar = nullptr;
  nav_.SetScrollBarMax(5000);
  nav_.SetScrollBarPosition(300);
  nav_.SetScrollBarTag(1);
  EXPECT_EQ(nav_.GetScrollBarMax(), 0);
  EXPECT_EQ(nav_.GetScrollBarPosition(), 0);
  EXPECT_EQ(nav_.GetScrollBarTag(), 0);
  EXPECT_EQ(nav_.GetScrollBarPageSize(), 0);
  EXPECT_EQ(nav_.VisiblePosition(), 0);
  // The fixture's bar is no longer handed out by the host, so the 5000 set above must not have
  // reached it.
  EXPECT_EQ(windows_.Max(), 1000);
}

TEST_F(NavigationTest, SetScrollBarFitsTheRangeToTheZoom) {
  nav_.SetScrollBar();
  EXPECT_EQ(windows_.Max(), 1000);
  EXPECT_EQ(windows_.Position(), 0);
  // The range already fits zoom 1, so the call changes nothing and asks for no new captions.
  EXPECT_FALSE(core_.FCaptionsXNeedUpdating.load());

  item_->SetZoom(2);
  nav_.SetScrollBar();
  EXPECT_EQ(windows_.Max(), 2000);
  EXPECT_TRUE(core_.FCaptionsXNeedUpdating.exchange(false));
  windows_.SetPosition(500);  // the view follows the bar: 500 / 2000 of the length
  EXPECT_DOUBLE_EQ(item_->Position(), 250);
  // The range doubles from 2000 to 4000, so the bar has to go from 500 to 1000 to keep showing a
  // quarter of the length.
  item_->SetZoom(4);
  nav_.SetScrollBar();
  EXPECT_EQ(windows_.Max(), 4000);
  EXPECT_EQ(windows_.Position(), 1000);  // the same proportion
  // The tag is back at 0, since a tag left set would make the handler ignore the user's next
  // scroll.
  EXPECT_EQ(windows_.Tag(), 0);
  EXPECT_DOUBLE_EQ(item_->Position(), 250);  // suppressed: the view did not move

  Use(flat_);
  item_->SetZoom(2);
  nav_.SetScrollBar();
  EXPECT_EQ(flat_.Max(), 2000);
  nav_.SetScrollBarPosition(1000);  // 1000 x 2000 / 1000
  EXPECT_EQ(flat_.Position(), 2000);
  EXPECT_DOUBLE_EQ(nav_.GetScrollBarPosition(), 1000);
  // The view follows the logical position, not the stored one: 1000 / 2000 of the length 1000 is
  // 500.
  EXPECT_DOUBLE_EQ(item_->Position(), 500);
  EXPECT_DOUBLE_EQ(nav_.VisiblePosition(), 500);
  nav_.SetScrollBarPosition(1200);  // beyond the end: clamped to the end, not ignored
  EXPECT_EQ(flat_.Position(), 2000);
}

TEST_F(NavigationTest, TheChangeHandlerHonoursTheTagAndFiresAfterTheLock) {
  item_->SetZoom(4);
  nav_.SetScrollBar();
  nav_.ScrollBarNoUpdate();
  // Without the suppression this move would put the view at 1500 / 4000 x 1000 = 375.
  windows_.SetPosition(1500);
  EXPECT_DOUBLE_EQ(item_->Position(), 0);
  EXPECT_EQ(host_.scrolled, 0);
  nav_.ScrollBarUpdate();
  windows_.SetPosition(2000);
  EXPECT_DOUBLE_EQ(item_->Position(), 500);
  EXPECT_EQ(host_.scrolled, 1);
  EXPECT_FALSE(host_.scrolledUnderLock);

  // The opposite direction: the view is moved first and the bar is brought after it, to 250 / 1000
  // x 4000 = 1000, without the handler moving the view again.
  item_->SetPosition(250);
  nav_.UpdateScrollBarPosition();
  EXPECT_EQ(windows_.Position(), 1000);
  EXPECT_DOUBLE_EQ(item_->Position(), 250);
  EXPECT_EQ(windows_.Tag(), 0);
}

TEST_F(NavigationTest, VisibleWindowAndViewFractions) {
  item_->SetZoom(4);
  item_->SetPosition(250);
  EXPECT_DOUBLE_EQ(core_.GetVisibleLength(), 250);
  // The window covers 250 to 500. The fraction 0.375 of the length is 375, which is (375 - 250) /
  // 250 = 0.5 of the way across it.
  EXPECT_DOUBLE_EQ(core_.XPercentValue2ViewPercent(0.375), 0.5);
  core_.FActiveIndex = -1;
  EXPECT_EQ(core_.GetVisibleLength(), 0);
  EXPECT_EQ(nav_.VisiblePosition(), 0);
  EXPECT_EQ(core_.XPercentValue2ViewPercent(0.5), 0);
}

TEST_F(NavigationTest, ZoomWithoutAnimationGoesStraightToTheSelection) {
  item_->SelectionStart = 250;
  item_->SelectionEnd = 500;
  // The selection of 250 out of 1000 units has to fill the view, which gives zoom 1000 / 250 = 4.
  // Even without animation the host gets one change and one finish event.
  nav_.Zoom();
  EXPECT_DOUBLE_EQ(item_->Zoom(), 4);
  EXPECT_DOUBLE_EQ(item_->Position(), 250);
  EXPECT_EQ(windows_.Position(), 1000);
  EXPECT_EQ(host_.zooms, std::vector<double>{4});
  EXPECT_EQ(host_.finished, std::vector<double>{4});
  EXPECT_TRUE(host_.sleeps.empty());
}

TEST_F(NavigationTest, AnimatedZoomEasesInSixteenStepsAndEndsOnTheSelection) {
  host_.animate = true;
  item_->SelectionStart = 250;
  item_->SelectionEnd = 500;
  nav_.Zoom();
  ASSERT_EQ(host_.zooms.size(), 16u);
  // The zoom runs from 1 to 4 along the easing curve: step 8 of 16 gives 1 + 0.75 x 3 = 3.25.
  for (int i = 1; i <= 16; ++i) EXPECT_DOUBLE_EQ(host_.zooms[i - 1], 1 - ZoomEase(i, 16) * (1 - 4)) << i;
  EXPECT_EQ(host_.sleeps, std::vector<int>(16, 10));
  EXPECT_EQ(host_.finished.size(), 1u);
  EXPECT_DOUBLE_EQ(item_->Zoom(), 4);
  EXPECT_NEAR(item_->Position(), 250, 1e-9);
  // The bar holds whole steps, so it may be up to one step away from the exact place.
  EXPECT_NEAR(windows_.Position(), 1000, 1);
}

TEST_F(NavigationTest, ZoomDoesNothingForTheWholeOrAnEmptySelection) {
  host_.animate = true;
  // Selecting the whole length would lead to zoom 1, which is already set, and an empty selection
  // has no length to divide by. Neither may raise an event.
  for (auto [start, end] : {std::pair{0.0, 1000.0}, std::pair{300.0, 300.0}}) {
    item_->SelectionStart = start;
    item_->SelectionEnd = end;
    nav_.Zoom();
    EXPECT_DOUBLE_EQ(item_->Zoom(), 1);
    EXPECT_TRUE(host_.zooms.empty());
    EXPECT_TRUE(host_.finished.empty());
  }
}

TEST_F(NavigationTest, ZoomWithoutAFixedPointOrStepsTakesTheDirectWay) {
  host_.animate = true;
  // The window 0 ... 500 is as long as the selection 250 ... 750.
  item_->SetZoom(2);
  item_->SelectionStart = 250;
  item_->SelectionEnd = 750;
  // The animation zooms about a point that keeps its place on the screen. Two windows of equal
  // length but different start have no such point, so the view jumps straight to 250.
  nav_.Zoom();
  EXPECT_DOUBLE_EQ(item_->Zoom(), 2);
  EXPECT_DOUBLE_EQ(item_->Position(), 250);
  EXPECT_TRUE(host_.sleeps.empty());

  // 20 ms are too short for even one animation step, so the zoom goes to 1000 / 100 = 10 at once.
  host_.duration = 20;
  item_->SelectionStart = 100;
  item_->SelectionEnd = 200;
  nav_.Zoom();
  EXPECT_DOUBLE_EQ(item_->Zoom(), 10);
  EXPECT_DOUBLE_EQ(item_->Position(), 100);
  EXPECT_TRUE(host_.sleeps.empty());
}

TEST_F(NavigationTest, ShowAllEndsAtTheWholeLengthAnimatedOrNot) {
  for (bool animate : {false, true}) {
    host_.animate = animate;
    host_.sleeps.clear();
    item_->SelectionStart = 250;
    item_->SelectionEnd = 500;
    nav_.Zoom();
    // Drops what Zoom reported, so that the checks below see ShowAll alone; it raises no zoom
    // events, even when animated.
    host_.zooms.clear();
    host_.finished.clear();
    host_.sleeps.clear();
    nav_.ShowAll();
    EXPECT_DOUBLE_EQ(item_->Zoom(), 1);
    EXPECT_DOUBLE_EQ(item_->Position(), 0);
    EXPECT_EQ(windows_.Position(), 0);
    EXPECT_EQ(windows_.Max(), 1000);
    EXPECT_EQ(host_.sleeps.size(), animate ? 16u : 0u);
    EXPECT_TRUE(host_.zooms.empty());
    EXPECT_TRUE(host_.finished.empty());
  }
  host_.sleeps.clear();
  // The whole length is already shown, so there is nothing to animate although animation is still
  // on from the last round.
  nav_.ShowAll();
  EXPECT_TRUE(host_.sleeps.empty());
}

TEST_F(NavigationTest, TheWheelZoomsAboutTheMousePosition) {
  struct Case {
    double zoom;
    int delta;
    double expected;
  };
  // One turn multiplies the zoom by 1.25, or by 0.75 for a negative delta. 1.2 x 0.75 = 0.9 is
  // raised to 1, and a delta of 240 counts as a single turn: 4 becomes 5.
  for (const Case& c : {Case{1, 120, 1.25}, Case{2, -120, 1.5}, Case{1.2, -120, 1}, Case{4, 240, 5}}) {
    item_->SetZoom(c.zoom);
    nav_.SetScrollBar();
    host_.mouseX = 450;
    // Taken before the turn, because the mapping depends on the zoom and position that WheelZoom
    // is about to change.
    const double under = host_.MousePosition2XValue(450);
    nav_.WheelZoom(c.delta);
    EXPECT_DOUBLE_EQ(item_->Zoom(), c.expected) << c.zoom << " " << c.delta;
    // The point under the mouse stays under it (within the bar's whole steps), unless the whole
    // length is shown again.
    if (c.expected > 1) {
      EXPECT_NEAR(item_->Position() + 0.75 * core_.GetVisibleLength(), under, 1.0) << c.zoom << " " << c.delta;
    }
  }
  EXPECT_EQ(host_.finished.size(), 4u);

  // The handler gets the delta by reference, and the direction is decided from what it leaves
  // there.
  const int zero = 0;
  host_.wheelDeltaOverride = &zero;
  item_->SetZoom(2);
  nav_.WheelZoom(-120);
  EXPECT_DOUBLE_EQ(item_->Zoom(), 2.5);  // a handler that sets 0 turns the zoom-out into a zoom-in
  host_.wheelDeltaOverride = nullptr;
}

TEST_F(NavigationTest, TheWheelWithoutZoomOrLengthOnlyReportsTheWheel) {
  host_.allowWheel = false;
  // The host hears of the wheel first; whether zooming is allowed is decided after that.
  nav_.WheelZoom(120);
  EXPECT_EQ(host_.wheels, 1);
  EXPECT_DOUBLE_EQ(item_->Zoom(), 1);
  EXPECT_TRUE(host_.finished.empty());
  host_.allowWheel = true;
  item_->SetLength(0);
  nav_.WheelZoom(120);
  EXPECT_EQ(host_.wheels, 2);
  EXPECT_DOUBLE_EQ(item_->Zoom(), 1);
  EXPECT_TRUE(host_.finished.empty());
}

TEST_F(NavigationTest, AnimatedWheelTakesElevenLinearStepsAndFollowingPlaybackLeavesTheBar) {
  host_.animate = true;
  host_.mouseX = 300;
  item_->SetZoom(2);
  nav_.SetScrollBar();
  nav_.WheelZoom(120);
  ASSERT_EQ(host_.zooms.size(), 11u);
  // Unlike the selection zoom, the wheel moves in equal parts: from 2 to 2.5, step k adds 0.5 x k
  // / 11.
  for (int k = 1; k <= 11; ++k) EXPECT_DOUBLE_EQ(host_.zooms[k - 1], 2 + 0.5 * k / 11) << k;
  EXPECT_EQ(host_.sleeps.size(), 11u);

  host_.animate = false;
  host_.following = true;
  host_.zooms.clear();
  const double barBefore = windows_.Position();
  const int changes = windows_.changes;
  // The zoom still grows, 2.5 x 1.25 = 3.125, but while the view follows playback the bar is left
  // where it is and no change event is raised.
  nav_.WheelZoom(120);
  EXPECT_DOUBLE_EQ(item_->Zoom(), 3.125);
  EXPECT_EQ(windows_.Position(), barBefore);
  EXPECT_EQ(windows_.changes, changes);
  EXPECT_TRUE(host_.zooms.empty());
}

TEST_F(NavigationTest, AnExceptionInsideTheWheelIsSwallowed) {
  struct Throwing : FakeHost {
    using FakeHost::FakeHost;
    void MouseWheel(int&) override { throw std::runtime_error("handler"); }
  } host(core_);
  TWavoriaNavigation nav(core_, host);
  EXPECT_NO_THROW(nav.WheelZoom(120));
  EXPECT_TRUE(core_.CriticalSection.try_lock());
  core_.CriticalSection.unlock();
}

}  // namespace
}  // namespace vocamo::wavoria
