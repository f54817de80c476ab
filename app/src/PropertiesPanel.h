// The manager view's " Audio File's Properties: " box: title, notes, recording date and play
// time of the file selected in the browser, and writing title and notes back into its tag.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "FileTags.h"
#include "ProgramState.h"

namespace vocamo::app {

class FormMain;

// The date as the panel shows it: the UTC moment in local time, in the system's short
// date-and-time format.
QString LocalDateText(datetime::TDateTime utc);

class PropertiesPanel : public QObject {
  Q_OBJECT

 public:
  // `busy` refuses the save while a save or conversion runs.
  PropertiesPanel(FormMain* main, std::function<bool()> busy);

  // Nothing changes when the file is not a regular file.
  void ShowInformation(const std::string& fileName);
  void SaveInformation();
  void ButtonSaveChangesClick();
  void CheckBoxTitleInfoClick();
  void CheckBoxNotesInfoClick();

 private:
  FormMain* main_;
  std::function<bool()> busy_;
};

}  // namespace vocamo::app
