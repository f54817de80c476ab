// The strip of clickable text labels across the top of the waveform display: the "Scroll"
// check, "Select all", the two arrows that stretch the selection to the beginning or the end,
// "Zoom", "Show all", the play/pause symbol, the host's own labels and, on the right, the mouse
// position and the selection times.
#pragma once

#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "vocamo/wavoria_input.h"

namespace vocamo::wavoria {

// What the bar asks of its display.
class TWavoriaControlsHost {
 public:
  virtual ~TWavoriaControlsHost() = default;
  virtual bool SampleScroll() = 0;
  virtual void SetSampleScroll(bool value) = 0;
  virtual void SelectAll() = 0;
  virtual void SelectFromBeginning() = 0;
  virtual void SelectToEnd() = 0;
  virtual void Zoom() = 0;
  virtual void ShowAll() = 0;
  // The active item, nullptr without one.
  virtual TWavoriaItem* ActiveItem() = 0;
  // OnNeedPlayStatus (wvpsStoped when unassigned), OnPlay, OnPause, OnCustomControlClick.
  virtual TWavoriaPlayStatus PlayStatus(TWavoriaItem* item) = 0;
  virtual void Play(TWavoriaItem* item, double position) = 0;
  virtual void Pause(TWavoriaItem* item) = 0;
  virtual void CustomControlClick(int index) = 0;
};

// A label of the bar: hot on hover, a click is a left release inside it.
class TWavoriaControlLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnMouseEnter, OnMouseLeave, OnClick;
  int Tag = 0;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TWavoriaPanelControls : public QWidget {
 public:
  TWavoriaPanelControls(TWavoriaControlsHost& parentWavoria, QWidget* parent);
  ~TWavoriaPanelControls() override;

  // Shows the bar, building its labels the first time.
  void DisplayControls();
  // The play/pause symbol as the play status says: "▶" stopped or paused, "⏸" playing.
  void SetPlayPauseLabel();
  // The texts of the position and time labels; dropped when the bar has none.
  void SetPositionText(const QString& text);
  void SetSelectionTexts(const QString& start, const QString& end, const QString& length, const QString& total);

  TWavoriaControlsHost& ParentWavoria;
  QStringList ControlsCustom, ControlsCustomHints;
  bool ShowControlsPositions = true;
  QFont ControlsFont;
  QColor ControlsFontColor{0x00, 0xFF, 0x00};  // clLime
  QColor ControlsFontHotColor{0xFF, 0xFF, 0x00};  // clYellow
  int ControlsSpacing = 18;
  // The play/pause symbol's font; the symbols come from Symbola (fonts-symbola).
  QString PlayPauseFontFamily = "Symbola";

  TWavoriaControlLabel *LabelZoom = nullptr, *LabelShowAll = nullptr, *LabelSelectAll = nullptr,
                       *LabelScrollCheck = nullptr, *LabelScroll = nullptr, *LabelSelectFromStart = nullptr,
                       *LabelSelectToEnd = nullptr, *LabelPlayPause = nullptr, *LabelPosition = nullptr,
                       *LabelSelection = nullptr, *LabelStart = nullptr, *LabelEnd = nullptr, *LabelTotal = nullptr;
  std::vector<TWavoriaControlLabel*> LabelsCustom;

  void LabelMouseEnter(TWavoriaControlLabel* sender);
  void LabelMouseLeave(TWavoriaControlLabel* sender);
  void LabelScrollMouseEnter();
  void LabelScrollMouseLeave();
  void LabelZoomClick();
  void LabelShowAllClick();
  void LabelSelectAllClick();
  void LabelScrollClick();
  void LabelSelectFromStartClick();
  void LabelSelectToEndClick();
  void LabelPlayPauseClick();
  void LabelCustomClick(TWavoriaControlLabel* sender);

 protected:
  // The five texts on the right keep their distance from the right edge.
  void resizeEvent(QResizeEvent* event) override;

 private:
  TWavoriaControlLabel* NewLabel(const QString& text, const QFont& font, int left, int top, const QString& hint);
  static int RightOf(const QLabel* label, int spacing) { return label->x() + label->width() + spacing; }
  void Colour(QLabel* label, const QColor& color);
  std::vector<TWavoriaControlLabel*> RightLabels() const;
};

}  // namespace vocamo::wavoria
