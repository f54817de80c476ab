/*
 * Runs two small dialogs, both scaled by UIScalingDPI: a hint and a progress window that blocks
 * input to the others. The hint is laid out anew at each show, because its height depends on the
 * text. That text also identifies the hint, as ButtonOkClick compares it to decide which setting
 * the check box changes.
 */
#include "FormHint.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "FormMain.h"
#include "Scaling.h"
#include "ui_FormHint.h"
#include "ui_FormProgress.h"

namespace vocamo::app {

FormHint::FormHint(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::FormHint>()) {
  ui_->setupUi(this);
  ui_->ImageHint->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &FormHint::ButtonOkClick);
  ScaleForm(this, UIScalingDPI);
}

FormHint::~FormHint() = default;

void FormHint::showEvent(QShowEvent* event) {
  FitToText();
  QDialog::showEvent(event);
}

void FormHint::FitToText() {
  QGroupBox* box = ui_->GroupBoxHint;
  QLabel* label = ui_->LabelHintText;
  QCheckBox* check = ui_->CheckBoxDontShowHint;
  QPushButton* ok = ui_->ButtonOk;
  const int margin = box->x();
  // A label at y 40 gives a gap of 10; at y 20 the quarter would be 5, so the minimum of 6
  // applies.
  const int gap = std::max(6, label->y() / 4);
  // As wide as the window was made, or wider when the check box's text needs it.
  const int width = std::max(this->width(), check->x() + check->sizeHint().width() + 3 * margin);
  // The order from here on matters, as each step uses the geometry set before it: box width, text,
  // check box, box height, button, window.
  box->resize(width - 2 * margin, box->height());
  const int textWidth = box->width() - label->x() - margin;
  // The icon's height is the least allowed, which also covers the -1 that heightForWidth gives for
  // a label without word wrap.
  const int textHeight = std::max(label->heightForWidth(textWidth), ui_->ImageHint->height());
  label->setGeometry(label->x(), label->y(), textWidth, textHeight);
  const int checkHeight = std::max(check->height(), check->sizeHint().height());
  check->setGeometry(check->x(), label->y() + textHeight + gap, box->width() - check->x() - margin, checkHeight);
  box->resize(box->width(), check->y() + checkHeight + gap);
  const int okHeight = std::max(ok->height(), ok->sizeHint().height());
  const int okWidth = std::max(ok->width(), ok->sizeHint().width());
  ok->setGeometry((width - okWidth) / 2, box->y() + box->height() + gap, okWidth, okHeight);
  setFixedSize(width, ok->y() + okHeight + gap);
}

void FormHint::ButtonOkClick() {
  const QString text = ui_->LabelHintText->text();
  const bool show = !ui_->CheckBoxDontShowHint->isChecked();
  // A hint with any other text changes neither setting.
  if (text == kNewRecordingHintText) ShowNewRecordingHint = show;
  else if (text == kFirstManagerHintText) ShowFirstManagerHint = show;
  accept();
  // Cleared so that the tick does not carry over to the next hint this dialog shows.
  ui_->CheckBoxDontShowHint->setChecked(false);
}

FormProgress::FormProgress(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::FormProgress>()) {
  ui_->setupUi(this);
  // While shown, the long operation behind it must not be interrupted by input to the windows.
  setWindowModality(Qt::ApplicationModal);
  ScaleForm(this, UIScalingDPI);
}

FormProgress::~FormProgress() = default;

}  // namespace vocamo::app
