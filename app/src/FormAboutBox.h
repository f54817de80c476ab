// The about window: the logo with its link labels, the licence panel and the label fade.
#pragma once

#include <QDialog>
#include <QHash>
#include <QTimer>
#include <memory>

#include "AboutLayout.h"

class QLabel;

namespace Ui {
class FormAboutBox;
}

namespace vocamo::app {

class FormAbout;

class FormAboutBox : public QDialog {
  Q_OBJECT

 public:
  FormAboutBox(FormAbout& about, QWidget* parent);
  ~FormAboutBox() override;
  Ui::FormAboutBox* ui() { return ui_.get(); }

  void SetMode(AboutMode mode);
  const AboutLayout& Layout() const { return layout_; }
  int Tick() const { return tick_; }
  bool FadeRunning() const { return timer_.isActive(); }
  // The address a click on the label opens; empty when the label is no link.
  QString LinkOf(const QLabel* label) const { return links_.value(label); }
  // A click on a link label: OnOpenURL, then the opener unless it was refused.
  void OpenLink(const QLabel* label);
  void TimerTick();
  // OK and Decline.
  void ButtonOkClick();
  void ButtonDeclineClick();

  // Fades out when the component asks for it, stops the fade timer and resets the colours.
  void done(int result) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetLink(QLabel* label, const QString& address);
  QLabel* FadeLabelWidget(FadeLabel label) const;

  FormAbout& about_;
  std::unique_ptr<Ui::FormAboutBox> ui_;
  AboutLayout layout_;
  QTimer timer_;
  int tick_ = 0;
  QHash<const QLabel*, QString> links_;
};

}  // namespace vocamo::app
