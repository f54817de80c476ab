// Mouse and keys on the core: the mapping, the marker under the mouse, the press, drag and key
// rules, and what a changed selection hands on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vocamo/wavoria_input.h"

namespace vocamo::wavoria {
namespace {

// Stands in for the panel and player around the input code. Plain fields supply what the input
// code asks for, and its calls back are kept in log, so a test can compare both the calls and
// their order.
class FakeInputHost : public TWavoriaInputHost {
 public:
  int PanelWidth() override { return width; }
  int PanelHeight() override { return height; }
  bool ShowMarkers() override { return showMarkers; }
  bool AllowQuickPlay() override { return quickPlay; }
  bool AllowAmplitudeChangeWithKey() override { return amplitudeKeys; }
  // The parameter hides the field of the same name, hence this->.
  void SetPanelCursor(bool split) override { this->split = split; }
  TWavoriaPlayStatus PlayStatus(TWavoriaItem*) override { return status; }
  // The position is cut to a whole number, so the log tells only whole units apart.
  void Play(TWavoriaItem*, double position) override { log.push_back("play " + std::to_string(int(position))); }
  void Pause(TWavoriaItem*) override { log.push_back("pause"); }
  void KeyDown(int& code) override {
    // Throwing comes before replacing, so with both set the caller's code is still untouched when
    // the exception leaves.
    if (throwOnKey) throw std::runtime_error("handler");
    if (replaceKey) code = replaceKey;
  }
  void SetPlayPauseLabel() override { log.push_back("symbol"); }

  // The mapping divides by the width less 2, so 602 pixels give 600 columns. Over a length of 1000
  // each column is worth about 1.67 units.
  int width = 602, height = 200, replaceKey = 0;
  bool showMarkers = true, quickPlay = true, amplitudeKeys = true, split = false, throwOnKey = false;
  TWavoriaPlayStatus status = wvpsStoped;
  std::vector<std::string> log;
};

// Joins a real core and input object to the fake host. The core holds one active item of length
// 1000, split into two rows with a series each; on the 200-pixel panel each row is 100 pixels
// high. The core's callbacks write to events_, while play, pause and symbol calls go to the host's
// log.
class InputTest : public ::testing::Test {
 protected:
  // input_ is built from core_ and host_, so both must stay declared before it: members are
  // constructed in declaration order.
  InputTest() : input_(core_, host_) {
    item_ = core_.Items.Add();
    item_->SetLength(1000);
    item_->DisplayType = wvtMulti;
    item_->MultiCount = 2;
    item_->GraphItems.Add();
    item_->GraphItems.Add();
    core_.FActiveIndex = 0;
    // A null series means the item's own selection changed; otherwise a single row's did.
    core_.OnSelection = [this](TWavoriaItem*, TWavoriaGraphItem* s) { events_.push_back(s ? "series" : "selection"); };
    core_.OnMarkerChange = [this](TWavoriaItem*, TWavoriaMarker* m, TWavoriaMarkerChangeType t, bool& allow) {
      // Indexed by the change type, so the order of the names must match the order of the enum.
      const char* names[] = {"add", "delete", "move", "hover", "leave"};
      events_.push_back(std::string(names[t]) + " " + m->Name);
      // veto holds the one change type to refuse; -1 matches none.
      if (veto == t) allow = false;
    };
  }
  TWavoriaMarker* Marker(const std::string& name, double position) {
    TWavoriaMarker* m = item_->Markers.Add();
    m->Name = name;
    m->Position = position;
    return m;
  }
  // The column of a position at zoom 1 and the view's start on a 602-pixel panel.
  static int Column(double position) { return int(position * 600 / 1000); }

  TWavoriaCore core_;
  FakeInputHost host_;
  TWavoriaInput input_;
  TWavoriaItem* item_;
  std::vector<std::string> events_;
  int veto = -1;
};

TEST_F(InputTest, ColumnsMapToPositionsOfTheVisibleWindow) {
  struct Case {
    double zoom, position;
    int width, x;
    double value;
  };
  // The value is position + x / (width - 2) * length / zoom, so the second case gives 250 + 0.5 *
  // 1000 / 2 = 500. Column 700 would give 1166 and is held at the length. Widths of 2 and 1 leave
  // no columns to divide by, and the view's start comes back.
  for (const Case& c : {Case{1, 0, 602, 300, 500}, Case{2, 250, 602, 300, 500}, Case{1, 0, 602, 700, 1000},
                        Case{4, 100, 2, 1, 100}, Case{4, 100, 1, 0, 100}}) {
    item_->SetZoom(c.zoom);
    item_->SetPosition(c.position);
    host_.width = c.width;
    EXPECT_DOUBLE_EQ(input_.MousePosition2XValue(c.x), c.value) << c.zoom << " " << c.width << " " << c.x;
  }
  // A dynamic first series adds one point's length.
  host_.width = 602;
  item_->SetZoom(1);
  item_->SetPosition(0);
  core_.SamplesVertexBufferUsageType = wvsvbutDynamic;
  TWavoriaGraphItem* s = item_->GraphItems.GetItem(0);
  s->SamplesVertexBufferUsageType = wvsvbutDynamic;
  s->SetSamplesLength(101);
  // 101 points have 100 gaps between them, so one is 1000 / 100 = 10 long. The mapped length grows
  // to 1010, and the middle column gives 505 instead of 500.
  EXPECT_DOUBLE_EQ(core_.SampleLength(0, 0), 10);
  EXPECT_TRUE(core_.GraphIsInDynamicMode(0, 0));
  EXPECT_DOUBLE_EQ(input_.MousePosition2XValue(300), 505);
  item_->SetLength(0);
  Marker("A", 0);
  events_.clear();
  EXPECT_EQ(input_.MousePosition2XValue(300), 0);
  EXPECT_TRUE(events_.empty());  // nothing is ever under the mouse on an empty item
  // Two rows share 200 pixels, so row 1 begins at y = 100.
  EXPECT_EQ(input_.MousePosition2Index(150), 1);
  EXPECT_EQ(input_.MousePosition2Index(99), 0);
}

TEST_F(InputTest, TheSecondOfTwoMarkersIsLeftAndHoveredOnEveryMove) {
  Marker("A", 100);
  Marker("B", 500);
  events_.clear();
  // B lies at column 500 * 600 / 1000 = 300, right under the mouse, and A far off at column 60.
  // The repeated call at the same column still reports a leave and a new hover.
  input_.MousePosition2XValue(300);
  EXPECT_EQ(core_.FActiveMarker.load(), 1);
  EXPECT_TRUE(host_.split);
  input_.MousePosition2XValue(300);
  EXPECT_EQ(events_, (std::vector<std::string>{"hover B", "leave B", "hover B"}));
  input_.MousePosition2XValue(Column(800));
  EXPECT_EQ(core_.FActiveMarker.load(), -1);
  EXPECT_FALSE(host_.split);

  veto = wvmctHover;
  events_.clear();
  input_.MousePosition2XValue(300);
  EXPECT_EQ(core_.FActiveMarker.load(), 1);  // a vetoed hover keeps the marker active
  EXPECT_FALSE(host_.split);                 // but leaves the cursor
}

TEST_F(InputTest, PressRulesKeepTheSelectionOrderedAndSnap) {
  // With the end at 100, a left press at 150 is held back to 100. Likewise a right press at 50
  // below stops at the start, 80. Each press reports one selection change and the releases none.
  item_->SelectionEnd = 100;
  input_.MouseButtonDown(TWavoriaInput::mbLeft, Column(150), 10);
  EXPECT_DOUBLE_EQ(item_->SelectionStart, 100);
  input_.MouseButtonUp(TWavoriaInput::mbLeft);
  item_->SelectionStart = 80;
  item_->SelectionEnd = 1000;
  input_.MouseButtonDown(TWavoriaInput::mbRight, Column(50), 10);
  EXPECT_DOUBLE_EQ(item_->SelectionEnd, 80);
  input_.MouseButtonUp(TWavoriaInput::mbRight);
  EXPECT_EQ(events_, (std::vector<std::string>{"selection", "selection"}));

  item_->SelectionSnapValue = 10;
  item_->SelectionStart = 0;
  item_->SelectionEnd = 1000;
  host_.width = 1002;  // one pixel per unit
  input_.MouseButtonDown(TWavoriaInput::mbLeft, 37, 10);  // 37 / 1000 x 1000 = 37 -> 30
  EXPECT_DOUBLE_EQ(item_->SelectionStart, 30);
  // Snapping goes down to the step, not to the nearest one: 37.9 becomes 30, not 40. A step of 0
  // turns it off.
  EXPECT_DOUBLE_EQ(core_.SelectionPositionSnap(0, 37.9), 30);
  item_->SelectionSnapValue = 0;
  EXPECT_DOUBLE_EQ(core_.SelectionPositionSnap(0, 37.9), 37.9);
}

TEST_F(InputTest, SingleRowSelectionEditsTheRowAndCopiesWhenLinked) {
  item_->SelectionMode = wvismSingle;
  item_->SelectionMultiLinked = true;
  // In this mode the series carry their own ranges, so both ends are set to the full length to
  // leave room for a start at 400.
  for (int i = 0; i < 2; ++i) item_->GraphItems.GetItem(i)->SelectionEnd = 1000;
  input_.MouseButtonDown(TWavoriaInput::mbLeft, Column(400), 150);  // row 1
  EXPECT_DOUBLE_EQ(item_->GraphItems.GetItem(1)->SelectionStart, 400);
  EXPECT_DOUBLE_EQ(item_->GraphItems.GetItem(0)->SelectionStart, 400);
  // Two series changed through the link, yet only one event is raised.
  EXPECT_EQ(events_, std::vector<std::string>{"series"});
  // Five rows are 40 pixels high, so y = 199 falls in row 4. With only two series the press
  // changes no range and raises no event.
  item_->MultiCount = 5;  // row 4 has no series
  input_.MouseButtonDown(TWavoriaInput::mbRight, Column(600), 199);
  EXPECT_DOUBLE_EQ(item_->GraphItems.GetItem(0)->SelectionEnd, 1000);
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(InputTest, RightPressOnAMarkerDeletesItWhenAllowed) {
  struct Case {
    bool deletable;
    int veto;
    int count;
  };
  for (const Case& c : {Case{true, -1, 0}, Case{false, -1, 1}, Case{true, wvmctDelete, 1}}) {
    item_->Markers.Clear();
    Marker("M", 500)->Deletable = c.deletable;
    veto = c.veto;
    // The press acts on the marker that this call made active, so the move has to come first.
    input_.MousePosition2XValue(300);
    ASSERT_EQ(core_.FActiveMarker.load(), 0);
    const double end = item_->SelectionEnd;
    input_.MouseButtonDown(TWavoriaInput::mbRight, 300, 10);
    EXPECT_EQ(item_->Markers.Count(), c.count);
    EXPECT_EQ(core_.FActiveMarker.load(), c.count == 0 ? -1 : 0);
    // The marker uses up the press even when the deletion is refused: the button does not count as
    // held and the selection's end stays put.
    EXPECT_FALSE(input_.ButtonRight());
    EXPECT_FALSE(host_.split);
    EXPECT_DOUBLE_EQ(item_->SelectionEnd, end);
  }
}

TEST_F(InputTest, MiddlePressPlaysFromTheMarkerOrTheMouse) {
  input_.MouseButtonDown(TWavoriaInput::mbMiddle, Column(200), 10);
  Marker("M", 500);
  input_.MousePosition2XValue(302);
  // Column 302 maps to about 503, but the log shows 500: an active marker's own position wins over
  // the mouse's.
  input_.MouseButtonDown(TWavoriaInput::mbMiddle, 302, 10);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"play 200", "symbol", "play 500", "symbol"}));
  host_.quickPlay = false;
  input_.MouseButtonDown(TWavoriaInput::mbMiddle, 302, 10);
  EXPECT_EQ(host_.log.size(), 4u);
}

TEST_F(InputTest, DragsMoveMarkersOrTheSelectionUntilTheMouseLeaves) {
  TWavoriaMarker* m = Marker("M", 500);
  input_.MousePosition2XValue(300);
  input_.MouseButtonDown(TWavoriaInput::mbLeft, 300, 10);
  input_.MouseDrag(302, 10);  // grabbed while still under the mouse, then carried along
  // Column 360 is far from the marker's old column, 300. Once a move has begun, the marker follows
  // without having to be under the mouse.
  input_.MouseDrag(Column(600), 10);
  EXPECT_TRUE(input_.MovingMarker());
  EXPECT_DOUBLE_EQ(m->Position, 600);
  veto = wvmctMove;
  input_.MouseDrag(Column(700), 10);
  EXPECT_DOUBLE_EQ(m->Position, 600);  // vetoed: put back
  input_.MouseButtonUp(TWavoriaInput::mbLeft);

  veto = -1;
  m->Movable = false;
  m->Position = 500;
  input_.MousePosition2XValue(300);
  input_.MouseButtonDown(TWavoriaInput::mbLeft, 300, 10);
  // A marker that can't be moved still blocks the drag from changing the selection.
  input_.MouseDrag(301, 10);
  EXPECT_DOUBLE_EQ(m->Position, 500);
  EXPECT_DOUBLE_EQ(item_->SelectionStart, 0);
  input_.MouseButtonUp(TWavoriaInput::mbLeft);

  item_->Markers.Clear();
  // -1 stands for no active marker, so the next press takes hold of the selection.
  core_.FActiveMarker = -1;
  input_.MouseButtonDown(TWavoriaInput::mbLeft, Column(100), 10);
  input_.MouseDrag(Column(300), 10);
  EXPECT_TRUE(input_.MovingSelection());
  EXPECT_DOUBLE_EQ(item_->SelectionStart, 300);
  // Leaving ends the drag without a button release. The later move still updates MouseX() but no
  // longer the start.
  input_.MouseLeave();
  input_.MouseDrag(Column(400), 10);
  EXPECT_DOUBLE_EQ(item_->SelectionStart, 300);
  EXPECT_FALSE(input_.MovingSelection());
  EXPECT_EQ(input_.MouseX(), Column(400));
}

TEST_F(InputTest, KeysChangeTheGainAndPlayOrPause) {
  struct Case {
    int code;
    bool allow;
    double before, after;
  };
  // One key press changes the gain by 0.2. From 0.25 the step down would leave 0.05 and is
  // refused, while 0.35 may go to 0.15. The Y captions are marked for updating only when the gain
  // really changed.
  for (const Case& c : {Case{kKeyNumpadMinus, true, 1.0, 0.8}, Case{kKeyNumpadPlus, true, 1.0, 1.2},
                        Case{kKeyNumpadMinus, false, 1.0, 1.0}, Case{kKeyNumpadMinus, true, 0.25, 0.25},
                        Case{kKeyNumpadMinus, true, 0.35, 0.35 - 0.2}}) {
    host_.amplitudeKeys = c.allow;
    item_->SampleAmplitude = c.before;
    core_.FCaptionsYNeedUpdating = false;
    EXPECT_EQ(input_.KeyDown(c.code), c.code);
    EXPECT_DOUBLE_EQ(item_->SampleAmplitude, c.after) << c.code << " " << c.before;
    EXPECT_EQ(core_.FCaptionsYNeedUpdating.load(), c.after != c.before);
  }

  struct PlayCase {
    TWavoriaPlayStatus status;
    std::vector<std::string> log;
  };
  item_->SelectionStart = 250;
  // Space plays from the selection's start only when stopped. Playing and paused both go to Pause,
  // and recording just refreshes the symbol.
  for (const PlayCase& c : {PlayCase{wvpsStoped, {"play 250", "symbol"}}, PlayCase{wvpsPlaying, {"pause", "symbol"}},
                            PlayCase{wvpsPaused, {"pause", "symbol"}}, PlayCase{wvpsRecording, {"symbol"}}}) {
    host_.status = c.status;
    host_.log.clear();
    input_.KeyDown(kKeySpace);
    EXPECT_EQ(host_.log, c.log) << c.status;
  }

  host_.log.clear();
  host_.replaceKey = kKeyNumpadPlus;  // the code as the handler left it
  EXPECT_EQ(input_.KeyDown(kKeySpace), kKeyNumpadPlus);
  EXPECT_TRUE(host_.log.empty());
  host_.throwOnKey = true;
  // An exception from the key handler does not reach the caller: the original code comes back and
  // space does nothing.
  EXPECT_EQ(input_.KeyDown(kKeySpace), kKeySpace);
  // Without an active item, space neither plays nor refreshes the symbol, and its code is returned
  // unchanged.
  core_.FActiveIndex = -1;
  host_.throwOnKey = false;
  host_.replaceKey = 0;
  EXPECT_EQ(input_.KeyDown(kKeySpace), kKeySpace);
  EXPECT_TRUE(host_.log.empty());
}

}  // namespace
}  // namespace vocamo::wavoria
