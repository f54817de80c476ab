/*
 * Shows a strip of clickable labels and passes each click on to the host, which owns the playback,
 * the selection and the scroll setting. The labels are built once, when the strip is first
 * displayed, each placed from the edge of its neighbour. Position and selection texts sit at the
 * right and exist only if asked for, so the setters test for null. The play symbol follows the
 * host's status, read anew at each refresh.
 */
#include "vocamo/wavoria_control_bar.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>
#include <cmath>

namespace vocamo::wavoria {

namespace {

const QString kCheck = QString::fromUtf8("\u2714");
// Blanks instead of an empty text give the unchecked label a width, so it can still be pointed at
// and clicked.
const QString kNoCheck = "   ";
const QString kPlay = QString::fromUtf8("\u25B6");
const QString kPause = QString::fromUtf8("\u23F8");

}  // namespace

void TWavoriaControlLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter();
}

void TWavoriaControlLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave();
}

void TWavoriaControlLabel::mousePressEvent(QMouseEvent* event) {
  // Taken here, so that the press does not reach the display below.
  event->accept();
}

void TWavoriaControlLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Qt sends the release to the label that took the press, even when the mouse has left it.
  // Testing the position lets the user cancel a click by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
    try {
      OnClick();
    } catch (...) {
      // A click never carries an exception into the event loop.
    }
  }
}

TWavoriaPanelControls::TWavoriaPanelControls(TWavoriaControlsHost& parentWavoria, QWidget* parent)
    : QWidget(parent), ParentWavoria(parentWavoria) {
  ControlsFont.setPointSize(8);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  // Takes no room until DisplayControls sets the real height.
  setFixedHeight(0);
  hide();
}

// Deleting a label also takes it off this widget's list of children, so the base destructor does
// not delete it again. The fields are cleared before the deletion, so that code running during it
// finds null and not a dead label.
TWavoriaPanelControls::~TWavoriaPanelControls() {
  for (TWavoriaControlLabel* l : LabelsCustom) delete l;
  LabelsCustom.clear();
  for (TWavoriaControlLabel** l : {&LabelZoom, &LabelShowAll, &LabelSelectAll, &LabelScrollCheck, &LabelScroll,
                                   &LabelSelectFromStart, &LabelSelectToEnd, &LabelPlayPause, &LabelPosition,
                                   &LabelSelection, &LabelStart, &LabelEnd, &LabelTotal}) {
    TWavoriaControlLabel* label = *l;
    *l = nullptr;
    delete label;
  }
}

void TWavoriaPanelControls::Colour(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

// The size is fitted before returning, because callers place the next label by this one's width.
// show() is needed since a child added to a visible parent stays hidden without it.
TWavoriaControlLabel* TWavoriaPanelControls::NewLabel(const QString& text, const QFont& font, int left, int top,
                                                      const QString& hint) {
  auto* label = new TWavoriaControlLabel(text, this);
  label->setAutoFillBackground(true);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, Qt::black);
  p.setColor(QPalette::WindowText, ControlsFontColor);
  label->setPalette(p);
  label->setFont(font);
  label->adjustSize();
  label->move(left, top);
  if (!hint.isEmpty()) label->setToolTip(hint);
  label->show();
  return label;
}

void TWavoriaPanelControls::DisplayControls() {
  show();
  // LabelZoom marks the strip as built. Later calls only show it, so changes to the font, the
  // spacing or the custom texts have no effect after the first call.
  if (LabelZoom) return;
  const int barHeight = QFontMetrics(ControlsFont).height() + 8;
  setFixedHeight(barHeight);

  QFont arrows = ControlsFont;
  arrows.setPointSizeF(ControlsFont.pointSizeF() * 2);
  const int h = -QFontInfo(arrows).pixelSize();
  // Centres the double-sized arrows by an estimated line height of 1.325 times the pixel size.
  // With a bar of 21 and arrows of 21 pixels, the top is 9 - 13 = -4; a negative top is normal
  // here.
  const int arrowTop = (barHeight - 2) / 2 - (int(std::trunc(-h * 1.325)) / 2);
  const int s = ControlsSpacing;

  const QString scrollHint = "Scroll the display if zoomed as playback position advances.";
  // From here the labels are created left to right; each needs its left neighbour to exist with
  // its final size, so a new one has to be put in at its place in the row.
  LabelScrollCheck = NewLabel(ParentWavoria.SampleScroll() ? kCheck : kNoCheck, ControlsFont, 16, 4, scrollHint);
  LabelScroll = NewLabel("Scroll", ControlsFont,
                         LabelScrollCheck->x() + LabelScrollCheck->width() + ControlsFont.pointSize() / 2, 4,
                         scrollHint);
  LabelScroll->raise();
  // The check mark and the word behave as one control: both light up together and both toggle.
  for (TWavoriaControlLabel* l : {LabelScrollCheck, LabelScroll}) {
    l->OnMouseEnter = [this] { LabelScrollMouseEnter(); };
    l->OnMouseLeave = [this] { LabelScrollMouseLeave(); };
    l->OnClick = [this] { LabelScrollClick(); };
  }
  LabelSelectAll = NewLabel("Select all", ControlsFont, RightOf(LabelScroll, s), 4,
                            "Select all samples from start to the end.");
  LabelSelectFromStart = NewLabel(QString::fromUtf8("\u21E4"), arrows, RightOf(LabelSelectAll, s), arrowTop,
                                  "Select beginning as start position for selection.");
  LabelSelectToEnd = NewLabel(QString::fromUtf8("\u21E5"), arrows, RightOf(LabelSelectFromStart, s), arrowTop,
                              "Select end as end position for selection.");
  LabelZoom = NewLabel("Zoom", ControlsFont, RightOf(LabelSelectToEnd, s), 4, "Zoom to selection.");
  LabelShowAll = NewLabel("Show all", ControlsFont, RightOf(LabelZoom, s), 4, "Zoom out and show all samples.");
  QFont symbol = ControlsFont;
  symbol.setFamily(PlayPauseFontFamily);
  LabelPlayPause = NewLabel(kPlay, symbol, RightOf(LabelShowAll, s), 3, "Play from selection start or pause playback.");

  const std::pair<TWavoriaControlLabel*, void (TWavoriaPanelControls::*)()> clicks[] = {
      {LabelSelectAll, &TWavoriaPanelControls::LabelSelectAllClick},
      {LabelSelectFromStart, &TWavoriaPanelControls::LabelSelectFromStartClick},
      {LabelSelectToEnd, &TWavoriaPanelControls::LabelSelectToEndClick},
      {LabelZoom, &TWavoriaPanelControls::LabelZoomClick},
      {LabelShowAll, &TWavoriaPanelControls::LabelShowAllClick},
      {LabelPlayPause, &TWavoriaPanelControls::LabelPlayPauseClick}};
  for (const auto& [label, click] : clicks) {
    // Plain copies of the bound names are captured: structured bindings cannot be captured
    // directly before C++20, and references into the local table would dangle after this call.
    TWavoriaControlLabel* l = label;
    l->OnMouseEnter = [this, l] { LabelMouseEnter(l); };
    l->OnMouseLeave = [this, l] { LabelMouseLeave(l); };
    l->OnClick = [this, click = click] { (this->*click)(); };
  }

  // x is the right edge of the last label. From 400 with a spacing of 10, a custom label 50 wide
  // starts at 410 and leaves x at 460.
  int x = LabelPlayPause->x() + LabelPlayPause->width();
  for (int i = 0; i < ControlsCustom.size(); ++i) {
    // The hint list may be shorter than the list of texts; the labels beyond it get no tooltip.
    TWavoriaControlLabel* l =
        NewLabel(ControlsCustom[i], ControlsFont, x + s, 4, i < ControlsCustomHints.size() ? ControlsCustomHints[i] : "");
    // The index into ControlsCustom is what the host is told when the label is clicked.
    l->Tag = i;
    l->OnMouseEnter = [this, l] { LabelMouseEnter(l); };
    l->OnMouseLeave = [this, l] { LabelMouseLeave(l); };
    l->OnClick = [this, l] { LabelCustomClick(l); };
    x += l->width() + s;
    LabelsCustom.push_back(l);
  }

  if (ShowControlsPositions) {
    int right = width();
    // Works from the right edge inwards, so the calls below run from the rightmost label to the
    // leftmost. In a bar 1000 wide with a spacing of 10, a label 90 wide lands at 900 and the next
    // one ends at 890. The full-length sample texts reserve the room for later values.
    auto fromRight = [&](const QString& text) {
      TWavoriaControlLabel* l = NewLabel(text, ControlsFont, 0, 4, QString());
      l->move(right - l->width() - s, 4);
      right = l->x();
      return l;
    };
    LabelTotal = fromRight("Total: 00:00:00.00");
    LabelEnd = fromRight("End: 00:00:00.00");
    LabelStart = fromRight("Start: 00:00:00.00");
    LabelSelection = fromRight("Selection: 00:00:00.00");
    LabelPosition = fromRight("Position: 00:00:00.00");
  }
}

// Skips labels that were not built, so the list is empty while the positions are switched off.
std::vector<TWavoriaControlLabel*> TWavoriaPanelControls::RightLabels() const {
  std::vector<TWavoriaControlLabel*> v;
  for (TWavoriaControlLabel* l : {LabelTotal, LabelEnd, LabelStart, LabelSelection, LabelPosition})
    if (l) v.push_back(l);
  return v;
}

// Keeps the right-hand labels at their distance from the right edge: from 800 to 850 each moves by
// 50. The first event carries an old width of -1 and must not count as growth.
void TWavoriaPanelControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int delta = event->size().width() - event->oldSize().width();
  if (event->oldSize().width() < 0 || delta == 0) return;
  for (TWavoriaControlLabel* l : RightLabels()) l->move(l->x() + delta, l->y());
}

// The left edge stays where it is, so a longer text grows to the right, towards its neighbour.
void TWavoriaPanelControls::SetPositionText(const QString& text) {
  if (!LabelPosition) return;
  LabelPosition->setText(text);
  LabelPosition->adjustSize();
}

void TWavoriaPanelControls::SetSelectionTexts(const QString& start, const QString& end, const QString& length,
                                              const QString& total) {
  const std::pair<TWavoriaControlLabel*, const QString*> texts[] = {
      {LabelSelection, &length}, {LabelStart, &start}, {LabelEnd, &end}, {LabelTotal, &total}};
  for (const auto& [label, text] : texts) {
    if (!label) continue;
    label->setText(*text);
    label->adjustSize();
  }
}

void TWavoriaPanelControls::LabelMouseEnter(TWavoriaControlLabel* sender) { Colour(sender, ControlsFontHotColor); }
void TWavoriaPanelControls::LabelMouseLeave(TWavoriaControlLabel* sender) { Colour(sender, ControlsFontColor); }

void TWavoriaPanelControls::LabelScrollMouseEnter() {
  Colour(LabelScroll, ControlsFontHotColor);
  Colour(LabelScrollCheck, ControlsFontHotColor);
}

void TWavoriaPanelControls::LabelScrollMouseLeave() {
  Colour(LabelScroll, ControlsFontColor);
  Colour(LabelScrollCheck, ControlsFontColor);
}

void TWavoriaPanelControls::LabelZoomClick() { ParentWavoria.Zoom(); }
void TWavoriaPanelControls::LabelShowAllClick() { ParentWavoria.ShowAll(); }
void TWavoriaPanelControls::LabelSelectAllClick() { ParentWavoria.SelectAll(); }
void TWavoriaPanelControls::LabelSelectFromStartClick() { ParentWavoria.SelectFromBeginning(); }
void TWavoriaPanelControls::LabelSelectToEndClick() { ParentWavoria.SelectToEnd(); }

// The host is set first, then the mark follows the value just sent, without asking the host again.
void TWavoriaPanelControls::LabelScrollClick() {
  const bool on = !ParentWavoria.SampleScroll();
  ParentWavoria.SetSampleScroll(on);
  LabelScrollCheck->setText(on ? kCheck : kNoCheck);
  LabelScrollCheck->adjustSize();
}

// Only a stopped item starts at SelectionStart. Playing and paused both go to the host's Pause, so
// a click during a pause does not jump back to the selection start. While recording the click does
// nothing.
void TWavoriaPanelControls::LabelPlayPauseClick() {
  TWavoriaItem* item = ParentWavoria.ActiveItem();
  if (!item) return;
  switch (ParentWavoria.PlayStatus(item)) {
    case wvpsStoped:
      ParentWavoria.Play(item, item->SelectionStart);
      break;
    case wvpsPlaying:
    case wvpsPaused:
      ParentWavoria.Pause(item);
      break;
    case wvpsRecording:
      break;
  }
  SetPlayPauseLabel();
}

void TWavoriaPanelControls::LabelCustomClick(TWavoriaControlLabel* sender) {
  ParentWavoria.CustomControlClick(sender->Tag);
}

// Does nothing before the labels exist or without an active item. The text is compared first, so
// repeated calls with an unchanged status cause no new layout or repaint.
void TWavoriaPanelControls::SetPlayPauseLabel() {
  try {
    TWavoriaItem* item = ParentWavoria.ActiveItem();
    if (!item || !LabelPlayPause) return;
    const int left = RightOf(LabelShowAll, ControlsSpacing);
    switch (ParentWavoria.PlayStatus(item)) {
      case wvpsStoped:
      case wvpsPaused:
        if (LabelPlayPause->text() != kPlay) {
          LabelPlayPause->setText(kPlay);
          LabelPlayPause->adjustSize();
          LabelPlayPause->move(left, 3);
        }
        break;
      case wvpsPlaying:
        if (LabelPlayPause->text() != kPause) {
          LabelPlayPause->setText(kPause);
          LabelPlayPause->adjustSize();
          // The pause symbol sits one pixel further left and higher than the play symbol: 299, 2
          // instead of 300, 3. Both are placed from LabelShowAll, so switching back and forth does
          // not make the label drift.
          LabelPlayPause->move(left - 1, 2);
        }
        break;
      case wvpsRecording:
        break;
    }
  } catch (...) {
    // The status handler's failures included: the symbol just stays.
  }
}

}  // namespace vocamo::wavoria
