#include "ManagerController.h"

#include <QAction>
#include <QProgressBar>
#include <QToolButton>

#include "FormHint.h"
#include "FormMain.h"
#include "Messages.h"
#include "Overlay.h"
#include "ProgramState.h"
#include "ui_FormMain.h"
#include "ui_FormProgress.h"

namespace vocamo::app {

ManagerController::ManagerController(FormMain* main) : QObject(main), main_(main) {
  Ui::FormMain* ui = main->ui();
  ManagerHost host;
  host.showError = [this](const std::string& text) { ShowMessage(main_, QMessageBox::Critical, FromStd(text)); };
  host.showCancelError = [this](const std::string& text) {
    ShowMessage(main_, QMessageBox::Critical, FromStd(text), QMessageBox::Cancel);
  };
  host.askSave = [this](const std::string& text) {
    const auto answer = ShowMessage(main_, QMessageBox::Warning, FromStd(text),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return answer == QMessageBox::Yes ? SaveAnswer::Yes : answer == QMessageBox::No ? SaveAnswer::No : SaveAnswer::Cancel;
  };
  host.showView = [this] {
    if (!main_->ManagerViewActive()) main_->SwitchToManager1Click();
  };
  host.showAudio = [this](DWORD, DWORD, double) { main_->Image32Manager()->hide(); };
  host.clearDisplay = [this] { main_->Image32Manager()->show(); };
  host.progress = ProgressWindow();
  workflow_ = std::make_unique<ManagerWorkflow>(std::move(host));

  ManagerWorkflow* w = workflow_.get();
  const auto on = [this](auto* sender, auto signal, void (ManagerWorkflow::*handler)()) {
    connect(sender, signal, this, [this, handler] { Command([this, handler] { (workflow_.get()->*handler)(); }); });
  };
  on(ui->ToolButtonStopManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonStopManagerClick);
  on(ui->ToolButtonPauseManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPauseManagerClick);
  on(ui->ToolButtonPlayManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPlayManagerClick);
  on(ui->ToolButtonPlaySelectionManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPlaySelectionManagerClick);
  on(ui->ToolButtonForwardManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonForwardManagerClick);
  on(ui->ToolButtonCut, &QToolButton::clicked, &ManagerWorkflow::ToolButtonCutClick);
  on(ui->ToolButtonCopy, &QToolButton::clicked, &ManagerWorkflow::ToolButtonCopyClick);
  on(ui->ToolButtonPaste, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPasteClick);
  on(ui->Cut1, &QAction::triggered, &ManagerWorkflow::ToolButtonCutClick);
  on(ui->Copy1, &QAction::triggered, &ManagerWorkflow::ToolButtonCopyClick);
  on(ui->Paste1, &QAction::triggered, &ManagerWorkflow::ToolButtonPasteClick);
  connect(ui->ToolButtonEjectManager, &QToolButton::clicked, this, [this, w] { Command([w] { w->EjectManager(); }); });
}

ManagerController::~ManagerController() = default;

template <typename F>
void ManagerController::Command(F&& f) {
  if (!main_->Busy()) f();
}

SaveProgress ManagerController::ProgressWindow() const {
  SaveProgress p;
  FormMain* main = main_;
  p.show = [main](const std::string& label) {
    auto* progress = main->findChild<FormProgress*>();
    if (!progress) return;
    progress->ui()->LabelStatus->setText(FromStd(label));
    progress->ui()->ProgressBar->setValue(0);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();
  };
  p.bar = [main](int percent) {
    if (auto* progress = main->findChild<FormProgress*>()) {
      progress->ui()->ProgressBar->setValue(percent);
      progress->repaint();
    }
  };
  p.status = [main](const std::string& text) {
    if (QLabel* label = main->StatusPanel(0)) label->setText(FromStd(text));
  };
  p.hide = [main] {
    if (auto* progress = main->findChild<FormProgress*>()) progress->hide();
  };
  return p;
}

}  // namespace vocamo::app
