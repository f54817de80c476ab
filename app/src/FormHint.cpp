#include "FormHint.h"

#include <QStyle>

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

void FormHint::ButtonOkClick() {
  const QString text = ui_->LabelHintText->text();
  const bool show = !ui_->CheckBoxDontShowHint->isChecked();
  if (text == kNewRecordingHintText) ShowNewRecordingHint = show;
  else if (text == kFirstManagerHintText) ShowFirstManagerHint = show;
  accept();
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
