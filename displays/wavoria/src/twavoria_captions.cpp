// TWavoria's axis captions and control bar: labels on the four caption strips, built by a create
// pass and re-texted while the view moves; the control bar above the drawing and its labels.
#include <QFontMetrics>
#include <QLocale>
#include <QVBoxLayout>

#include "vocamo/wavoria_captions.h"
#include "wavoria_shell.h"

namespace vocamo::wavoria {

namespace {

QFont AxisFont(const TWavoriaFont& font) {
  QFont f(QString::fromStdString(font.Name));
  // Qt requires a point size above zero, so zero and negative sizes become 1.
  f.setPointSize(font.Size > 0 ? font.Size : 1);
  return f;
}

// TColor order: red in the low byte.
QColor AxisColor(const TWavoriaFont& font) {
  return QColor(int(font.Color & 0xFF), int((font.Color >> 8) & 0xFF), int((font.Color >> 16) & 0xFF));
}

}  // namespace

// Defined where wavoria_shell.h makes Shell a complete type, which delete needs in order to run
// its destructor.
void TWavoria::ShellDeleter::operator()(Shell* shell) const { delete shell; }

void TWavoria::UpdateCaptions() {
  const int index = FActiveIndex;
  if (ItemAt(index)) UpdateCaptions(index, true, true, true);
}

// With reCreate the labels of the chosen axes are deleted and built anew. Without it the existing
// labels stay where they are and only take new texts, matched by the order in which
// ComputeCaptions returns them, with a separate count for each axis.
void TWavoria::UpdateCaptions(int index, bool reCreate, bool x, bool y) {
  // Cleared before the early return, so a request for an update does not linger when there is
  // nothing to draw.
  FCaptionsXNeedUpdating = false;
  FCaptionsYNeedUpdating = false;
  TWavoriaItem* item = ItemAt(index);
  if (!item || (!item->Axis.AxisX.Visible && !item->Axis.AxisY.Visible)) return;
  FReCreatingCaptions = reCreate;
  FCaptionIndexX = FCaptionIndexY = 0;
  if (reCreate) {
    if (x) DeleteAllCaptionLabelsX();
    if (y) DeleteAllCaptionLabelsY();
  }
  const QFont fontX = AxisFont(item->Axis.AxisX.Font), fontY = AxisFont(item->Axis.AxisY.Font);
  const QFontMetrics metricsX(fontX);
  TCaptionTexts texts;
  if (OnNeedAxisXText) texts.axisX = [this, item](double v) { return OnNeedAxisXText(item, v); };
  if (OnNeedAxisYText) texts.axisY = [this, item](double v) { return OnNeedAxisYText(item, v); };
  // The lambda refers to the local metricsX, so texts must not be kept beyond this call.
  texts.widthX = [&metricsX](const std::string& t) { return metricsX.horizontalAdvance(QString::fromStdString(t)); };
  const QLocale locale = QLocale::system();
  texts.separators = {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
  const TCaptionLayout layout{PanelSample->width(), PanelSample->height(), PanelCaptionsLeft->width(),
                              PanelCaptionsTop->height()};

  for (const TCaptionLabel& c : ComputeCaptions(*item, layout, x, y, texts)) {
    const bool axisX = c.strip == TCaptionStrip::Top || c.strip == TCaptionStrip::Bottom;
    std::vector<QLabel*>& labels = axisX ? FCaptionLabelsX : FCaptionLabelsY;
    const QString text = QString::fromStdString(c.text);
    if (FReCreatingCaptions) {
      QWidget* strip = c.strip == TCaptionStrip::Top      ? PanelCaptionsTop
                       : c.strip == TCaptionStrip::Left   ? PanelCaptionsLeft
                       : c.strip == TCaptionStrip::Bottom ? PanelCaptionsBottom
                                                          : PanelCaptionsRight;
      // The strip is the Qt parent, while the vector keeps the pointer for re-texting and
      // deletion.
      auto* label = new QLabel(text, strip);
      label->setAutoFillBackground(false);
      label->setFont(axisX ? fontX : fontY);
      QPalette p = label->palette();
      p.setColor(QPalette::WindowText, AxisColor(axisX ? item->Axis.AxisX.Font : item->Axis.AxisY.Font));
      label->setPalette(p);
      // The size depends on the font, so this must follow setFont.
      label->adjustSize();
      label->move(c.left, c.top);
      // A child added to a parent that is already visible stays hidden until it is shown.
      label->show();
      labels.push_back(label);
    } else {
      // A text beyond the last label is dropped.
      int& next = axisX ? FCaptionIndexX : FCaptionIndexY;
      if (next < int(labels.size())) {
        labels[size_t(next)]->setText(text);
        // Only the size follows the new text; c.left and c.top are not applied in this mode.
        labels[size_t(next)]->adjustSize();
      }
      // Counts dropped texts too, so the index can run past the number of labels.
      ++next;
    }
  }
}

void TWavoria::DeleteAllCaptionLabelsX() {
  while (!FCaptionLabelsX.empty()) {
    // Deleting a label also takes it out of its parent strip, so the strip will not delete it
    // again. The pointer is popped straight afterwards, leaving none dangling in the vector.
    delete FCaptionLabelsX.back();
    FCaptionLabelsX.pop_back();
  }
}

void TWavoria::DeleteAllCaptionLabelsY() {
  while (!FCaptionLabelsY.empty()) {
    delete FCaptionLabelsY.back();
    FCaptionLabelsY.pop_back();
  }
}

// ---- the control bar

void TWavoria::DisplayControls() {
  // The bar is built on the first call; later calls reuse it and only refresh its settings.
  if (!Controls) {
    Controls = new TWavoriaPanelControls(shell(), PanelControls);
    auto* layout = new QVBoxLayout(PanelControls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Controls);
    Controls->resize(contentsRect().width(), 0);
  }
  // The settings are handed over before Controls->DisplayControls(), and the height is read after
  // it, so that the panel takes on the resulting height.
  Controls->ControlsFont = ControlsFont();
  Controls->ControlsFontColor = ControlsFontColor;
  Controls->ControlsCustom = ControlsCustom;
  Controls->ControlsCustomHints = ControlsCustomHints;
  Controls->DisplayControls();
  PanelControls->setFixedHeight(Controls->height());
}

void TWavoria::UpdateSelectionLabels() {
  if (!showControls_ || !Controls) return;
  TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item) return;
  // Without a handler the four texts stay empty, and the labels are set to empty.
  std::string start, end, length, total;
  if (OnSelectionTextNeeded) OnSelectionTextNeeded(item, nullptr, start, end, length, total);
  Controls->SetSelectionTexts(QString::fromStdString(start), QString::fromStdString(end),
                              QString::fromStdString(length), QString::fromStdString(total));
}

void TWavoria::SetPlayPauseLabel() {
  // Does nothing until DisplayControls has created the bar.
  if (Controls) Controls->SetPlayPauseLabel();
}

void TWavoria::Shell::CustomControlClick(int index) {
  if (d_.OnCustomControlClick) d_.OnCustomControlClick(index);
}

}  // namespace vocamo::wavoria
