// The waveform component on the offscreen platform (the application object is made by the fat
// scroll bar's tests in the same program): its children and defaults, the scroll-bar choice, the
// layout of the caption strips and the drawing panel, and the state without OpenGL.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QTest>

#include "vocamo/wavoria.h"

namespace vocamo::wavoria {
namespace {

// Builds real waveform components without a working OpenGL renderer and checks what can be seen
// from outside: defaults, which child widgets are visible, where they sit and how a failed setup
// is reported. Properties are set through the component and then read back from the child
// controls, so the tests cover the hand-over between them. A few tests read or set the F fields
// directly, because a state such as an active display cannot be reached here by a successful
// Initialize.
TEST(WavoriaComponent, ChildrenAndDefaults) {
  TWavoria d;
  // The lookup is by object name and goes through nested children, so renaming a panel or moving
  // it out of the component breaks this check.
  for (const char* name : {"PanelControls", "PanelGraph", "PanelCaptionsTop", "PanelCaptionsLeft", "PanelCaptionsBottom",
                           "PanelCaptionsRight", "PanelContainer", "PanelSample", "ScrollBarSample", "FlatScrollBarSample",
                           "Picture"})
    EXPECT_NE(d.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(d.MaximumVertexCount, 500000u);
  EXPECT_EQ(d.ScrollBarHeight(), 14);
  EXPECT_EQ(d.AnimationDuration, 500);
  EXPECT_EQ(d.Caption(), "Orvanta's TWavoria");
  EXPECT_EQ(d.CursorColor, -1);
  EXPECT_EQ(d.SleepBetweenFrames, 10);
  EXPECT_EQ(d.Antialiasing, 4u);
  EXPECT_TRUE(d.Animate);
  EXPECT_EQ(d.Animations, kAllAnimations);
  EXPECT_EQ(d.ActiveIndex(), -1);
  EXPECT_FALSE(d.ShowCursor);
  EXPECT_TRUE(d.SolidCursor);
  EXPECT_TRUE(d.ShowSelection);
  EXPECT_TRUE(d.ShowMarkers);
  EXPECT_TRUE(d.AutoReInit);
  EXPECT_FALSE(d.SuppressErrors);
  EXPECT_FALSE(d.SampleScroll);
  EXPECT_FALSE(d.ShowControls());
  EXPECT_TRUE(d.AllowSelect && d.AllowQuickPlay && d.AllowWheelZoom && d.AllowAmplitudeChangeWithKey &&
              d.CaptureMouseOnHover);
  EXPECT_EQ(d.SamplesManagement, wvsmKeep);
  EXPECT_EQ(d.SamplesVertexBufferUsageType, wvsvbutStatic);
  EXPECT_EQ(d.ScrollBarType(), wvsbtWindows);
  EXPECT_EQ(d.CameraDistanceOffset, 0);
  EXPECT_FALSE(d.Panel3DPictureVisible());
  EXPECT_EQ(d.BackgroundColor(), QColor(Qt::black));
  EXPECT_EQ(d.ControlsFont().pointSize(), 8);
  EXPECT_EQ(d.Progress(), 0);
  EXPECT_FALSE(d.Cancel);
  EXPECT_EQ(d.FlatScrollBar()->Max(), 1000);
  EXPECT_EQ(d.FlatScrollBar()->PageSize(), 1000);
  // The Windows bar's maximum is the last start position, so the page is taken off it: 1000 - 1000
  // = 0. The flat bar stores Max and page separately and keeps 1000 for both.
  EXPECT_EQ(d.ScrollBarSample->pageStep(), 1000);
  EXPECT_EQ(d.ScrollBarSample->singleStep(), 500);
  EXPECT_EQ(d.ScrollBarSample->maximum(), 0) << "Max 1000 with a page of 1000 fills the bar";
  // A display with no items: no caption timer, nothing drawn, an inert selection interface.
  d.SelectAll();
  EXPECT_FALSE(d.Drawing());
}

TEST(WavoriaComponent, ScrollBarTypeChoosesTheBar) {
  struct Case {
    TWavoriaScrollBarType type;
    // The first flag is set on the display; the other two are the expected visibility of the bars.
    // A visible picture hides both bars whatever the type.
    bool picture, windows, flat;
  } cases[] = {{wvsbtWindows, false, true, false}, {wvsbtFlat, false, false, true}, {wvsbtNone, false, false, false},
               {wvsbtWindows, true, false, false}, {wvsbtFlat, true, false, false}};
  for (const Case& c : cases) {
    TWavoria d;
    d.resize(400, 200);
    // A child of a hidden window reports itself as not visible, so the display has to be shown
    // before isVisible means anything.
    d.show();
    d.SetPanel3DPictureVisible(c.picture);
    d.SetScrollBarType(c.type);
    EXPECT_EQ(d.ScrollBarSample->isVisible(), c.windows) << c.type << c.picture;
    EXPECT_EQ(d.FlatScrollBarSample->isVisible(), c.flat) << c.type << c.picture;
    // The visible bar sits at the bottom, the graph above it.
    const QWidget* bar = c.windows ? static_cast<QWidget*>(d.ScrollBarSample) : d.FlatScrollBarSample;
    if (c.windows || c.flat) {
      EXPECT_EQ(bar->geometry(), QRect(0, 186, 400, 14));
      EXPECT_EQ(d.PanelGraph->height(), 186);
    }
  }
}

TEST(WavoriaComponent, AdjustPanelsLaysOutStripsAndTheDrawingPanel) {
  QFont pinned("DejaVu Sans");
  pinned.setPointSize(8);
  struct Case {
    TWavoriaItemAxisYPosition y;
    TWavoriaItemAxisXPosition x;
    bool left, right, top, bottom;
  } cases[] = {{wviapyBoth, wviapxBoth, true, true, true, true},
               {wviapyLeft, wviapxBottom, true, false, false, true},
               {wviapyRight, wviapxTop, false, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << " " << c.x);
    TWavoria d;
    d.setFont(pinned);
    // Without a bar the whole 300 pixels of height are left to the strips and the panel.
    d.SetScrollBarType(wvsbtNone);
    d.resize(600, 300);
    TWavoriaItem* item = d.Items.Add();
    item->Axis.AxisY.Font = {"DejaVu Sans", 8, 0xFFFFFF};
    item->Axis.AxisX.Font = {"DejaVu Sans", 8, 0xFFFFFF};
    item->Axis.AxisY.Position = c.y;
    item->Axis.AxisX.Position = c.x;
    d.AdjustPanels();
    const QFontMetrics m(pinned);
    // The expected margins are measured with the same pinned font as the axes. The accents and the
    // descenders of the sample text make its bounding box tall.
    const int h = m.horizontalAdvance(QString::fromUtf8("QÛÍYy0")) + 4;
    const int v = m.boundingRect(QString::fromUtf8("QÛÍYy0")).height() + 2;
    EXPECT_EQ(d.FMarginHorizontal, h);
    EXPECT_EQ(d.FMarginVertical, v);
    const int left = c.left ? h - 2 : 0, right = c.right ? h - 2 : 0, top = c.top ? v : 0, bottom = c.bottom ? v : 0;
    if (c.left) {
      EXPECT_EQ(d.PanelCaptionsLeft->geometry(), QRect(1, 1, h - 2, 298));
    }
    if (c.right) {
      EXPECT_EQ(d.PanelCaptionsRight->geometry(), QRect(600 - h + 1, 1, h - 2, 298));
    }
    if (c.bottom) {
      EXPECT_EQ(d.PanelCaptionsBottom->geometry(), QRect(1, 300 - v, 598, v));
    }
    if (c.top) {
      EXPECT_EQ(d.PanelCaptionsTop->geometry(), QRect(1, 1, 598, v));
    }
    // A strip that is absent gives its space to the panel. If h were 50 and v 15 with four strips,
    // the side strips would take 48 each, so the panel would start at 49, 16 and be 501 by 267.
    EXPECT_EQ(d.PanelSample->geometry(), QRect(left + 1, top + 1, 600 - left - right - 3, 300 - top - bottom - 3));
    EXPECT_EQ(d.FPanelWidth, d.PanelSample->width()) << "the frame's width follows the panel";
    EXPECT_FALSE(d.PanelSample->isVisible()) << "no renderer";
  }
  // An axis at no position leaves the side strips as they were.
  TWavoria d;
  d.resize(600, 300);
  TWavoriaItem* item = d.Items.Add();
  d.AdjustPanels();
  const QRect before = d.PanelCaptionsLeft->geometry();
  item->Axis.AxisY.Position = wviapyNone;
  d.AdjustPanels();
  EXPECT_EQ(d.PanelCaptionsLeft->geometry(), before);
  // Hiding the axis does collapse the strip to width 0, unlike giving it no position.
  item->Axis.AxisY.Visible = false;
  d.AdjustPanels();
  EXPECT_EQ(d.PanelCaptionsLeft->width(), 0);
}

TEST(WavoriaComponent, WithoutOpenGLTheDisplayStaysInItsLogoState) {
  TWavoria d;
  QStringList messages;
  // Messages are collected here, which also keeps the test from waiting on a message box.
  d.ShowMessage = [&](const QString& text) { messages << text; };
  d.resize(500, 200);
  d.show();
  TWavoriaItem* item = d.Items.Add();
  item->GraphItems.Add()->SetSamplesLength(100);
  try {
    d.Initialize(0);
    // ADD_FAILURE records a failure and does not throw by default, so the catch below does not
    // swallow it.
    ADD_FAILURE() << "no OpenGL offscreen";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), render::kRendererFailedText);
  }
  EXPECT_FALSE(d.HasRenderer());
  EXPECT_FALSE(d.FPanelContainer->isVisible());
  EXPECT_FALSE(d.FActive);
  d.StartRendering();
  EXPECT_FALSE(d.Drawing()) << "no GL window without a renderer";
  d.StopRendering();
  // A resize of an active display that cannot set up again reports it once, never throws.
  d.FActive = true;
  // Initialize throws to its caller, but a resize runs inside event handling, where an exception
  // must not escape. Three resizes may therefore lead to one message and no more.
  for (int w : {510, 520, 530}) d.resize(w, 200);
  // The wait runs the event loop, so a report that is posted for later still counts.
  QTRY_COMPARE(messages.size(), 1);
  EXPECT_EQ(messages[0], render::kRendererFailedText);
  EXPECT_FALSE(d.HasRenderer());
}

TEST(WavoriaComponent, PropertiesReachTheirControls) {
  TWavoria d;
  d.SetScrollBarHeight(16);
  EXPECT_EQ(d.ScrollBarSample->height(), 16);
  EXPECT_EQ(d.FlatScrollBarSample->height(), 16);
  d.SetCaption("WavoriaRecorder");
  EXPECT_EQ(d.PanelSample->Text, "WavoriaRecorder");
  d.SetBackgroundColor(QColor(10, 20, 30));
  // The casts give the list one element type, since the panels have different classes.
  for (QWidget* w : {static_cast<QWidget*>(d.PanelSample), d.FPanelContainer, d.PanelCaptionsLeft})
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(10, 20, 30));
  EXPECT_EQ(d.PanelControls->palette().color(QPalette::Window), QColor(Qt::black)) << "not the control bar";
  // The ActiveIndex setter restarts the rotation while animating.
  TWavoriaItem* item = d.Items.Add();
  d.SetActiveIndex(0);
  EXPECT_TRUE(item->StartupAnim);
}

}  // namespace
}  // namespace vocamo::wavoria
