#include "PropertiesPanel.h"

#include <QDateTime>
#include <QLocale>
#include <system_error>

#include "FormMain.h"
#include "Messages.h"
#include "Utils.h"
#include "ui_FormMain.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

QString LocalDateText(datetime::TDateTime utc) {
  const datetime::Parts p = datetime::Decode(utc);
  const QDateTime moment(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.millisecond), Qt::UTC);
  return QLocale::system().toString(moment.toLocalTime(), QLocale::ShortFormat);
}

PropertiesPanel::PropertiesPanel(FormMain* main, std::function<bool()> busy)
    : QObject(main), main_(main), busy_(std::move(busy)) {
  Ui::FormMain* ui = main->ui();
  connect(ui->CheckBoxTitleInfo, &QCheckBox::clicked, this, &PropertiesPanel::CheckBoxTitleInfoClick);
  connect(ui->CheckBoxNotesInfo, &QCheckBox::clicked, this, &PropertiesPanel::CheckBoxNotesInfoClick);
  connect(ui->ButtonSaveChanges, &QPushButton::clicked, this, &PropertiesPanel::ButtonSaveChangesClick);
}

void PropertiesPanel::ShowInformation(const std::string& fileName) {
  if (!IsFile(fileName)) return;
  Ui::FormMain* ui = main_->ui();
  InfoFileName = fileName;
  ui->GroupBoxProperties->setEnabled(true);
  const FileInformation info = ReadFileInformation(fileName);
  ui->LabelTDRC->setText(QString::fromStdU16String(
      info.recordingDate ? LocalDateText(*info.recordingDate).toStdU16String() : info.unknownDateText));
  ui->EditTitleInfo->setText(QString::fromStdU16String(info.title));
  ui->CheckBoxTitleInfo->setChecked(info.titleTicked);
  ui->MemoNotesInfo->setPlainText(QString::fromStdU16String(info.notes));
  ui->CheckBoxNotesInfo->setChecked(info.notesTicked);
  for (QWidget* w : std::initializer_list<QWidget*>{ui->CheckBoxTitleInfo, ui->CheckBoxNotesInfo, ui->EditTitleInfo,
                                                    ui->MemoNotesInfo, ui->ButtonSaveChanges})
    w->setEnabled(true);
  // A file the decoder cannot open has no play time, rather than a negative one.
  const double seconds = GetAudioFileDuration(fileName);
  ui->LabelInfoPlayimeValue->setText(
      seconds < 0 ? QString("unknown") : FromStd(MillisecondsToTimeString(int64_t(seconds * 1000))));
}

void PropertiesPanel::SaveInformation() {
  if (!IsFile(InfoFileName)) return;
  Ui::FormMain* ui = main_->ui();
  // The same file may be playing in the manager.
  main_->FreeManagerChannel();
  const SaveOutcome outcome =
      SaveFileInformation(InfoFileName, ui->CheckBoxTitleInfo->isChecked(), ui->EditTitleInfo->text().toStdU16String(),
                          ui->CheckBoxNotesInfo->isChecked(), ui->MemoNotesInfo->toPlainText().toStdU16String());
  if (outcome.code == 0)
    main_->StatusPanel(0)->setText(FromStd(SaveSuccessText(outcome.kind)));
  else
    ShowMessage(main_, QMessageBox::Critical,
                FromStd(SaveErrorText(outcome.kind) + InfoFileName + "\r\nError code: " + std::to_string(outcome.code)));
  if (IsFile(ManagerWorkFileName)) main_->CreateManagerChannel();
}

void PropertiesPanel::ButtonSaveChangesClick() {
  if (busy_ && busy_()) return;
  if (IsFile(InfoFileName)) SaveInformation();
}

void PropertiesPanel::CheckBoxTitleInfoClick() {
  main_->ui()->EditTitleInfo->setEnabled(main_->ui()->CheckBoxTitleInfo->isChecked());
}

void PropertiesPanel::CheckBoxNotesInfoClick() {
  main_->ui()->MemoNotesInfo->setEnabled(main_->ui()->CheckBoxNotesInfo->isChecked());
}

}  // namespace vocamo::app
