// The encoder's command line: one line of text shown wrapped over several rows, so that a
// whole command line stays readable in the settings window. Line breaks typed or pasted
// become blanks, as the command line is one line.
#pragma once

#include <QPlainTextEdit>

namespace vocamo::app {

class CommandLineEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit CommandLineEdit(QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace vocamo::app
