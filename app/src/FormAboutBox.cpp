/*
 * Shows the logo with its link labels and an optional licence panel, and reports how the user left
 * as a modal result. SetMode comes first: it arranges the buttons and starts the fade timer.
 * showEvent then copies texts, colours and addresses from FormAbout, so changes made there appear
 * at the next show. links_ ties a label to its address and decides which labels the event filter
 * treats as links. The buttons, Escape and closing all meet in done.
 */
#include "FormAboutBox.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QUrlQuery>

#include "FormAbout.h"
#include "ui_FormAboutBox.h"

namespace vocamo::app {

namespace {

// Colour values with red in the low byte, as the fade compares them.
uint32_t ColourValue(const QColor& colour) {
  // Blue weighs most when two values are compared as numbers: (16, 28, 56) gives 0x381C10.
  return uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
}

QColor FromColourValue(uint32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// "mailto:" + address + "?subject=" + description + " " + version + "&body=", with the address
// and the subject encoded, so that neither can add to the query.
QString MailtoAddress(const QString& email) {
  QUrl url;
  url.setScheme("mailto");
  // DecodedMode takes the address literally, so a "%" or "?" in it is encoded instead of being
  // read as URL syntax.
  url.setPath(email, QUrl::DecodedMode);
  QUrlQuery query;
  query.addQueryItem("subject", QString(kFileDescription) + " " + kFileVersion);
  query.addQueryItem("body", "");
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace

FormAboutBox::FormAboutBox(FormAbout& about, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      about_(about),
      ui_(std::make_unique<Ui::FormAboutBox>()) {
  ui_->setupUi(this);
  ui_->ImageLogo->setPixmap(QPixmap::fromImage(about_.Logo400x150));
  setFixedSize(width(), kAboutTopPanelHeight + 2);
  ui_->ButtonOk->hide();
  ui_->ButtonDecline->hide();
  // All labels of the panel are watched; links_ is looked up at each event, so a label can gain or
  // lose its link without touching the filter.
  for (QLabel* label : ui_->PanelTop->findChildren<QLabel*>()) label->installEventFilter(this);
  // About 30 ticks a second, so the last label, raised from tick 16, joins after roughly half a
  // second.
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, &FormAboutBox::TimerTick);
  connect(ui_->ButtonOkTop, &QPushButton::clicked, this, &FormAboutBox::ButtonOkClick);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &FormAboutBox::ButtonOkClick);
  connect(ui_->ButtonDecline, &QPushButton::clicked, this, &FormAboutBox::ButtonDeclineClick);
}

FormAboutBox::~FormAboutBox() = default;

void FormAboutBox::SetMode(AboutMode mode) {
  // The licence and decline settings are read here, not in showEvent, so a change to them needs
  // another SetMode call.
  layout_ = LayoutForMode(mode, !about_.LicenseText.isEmpty(), about_.DisplayDeclineButton);
  ui_->ButtonOkTop->setVisible(layout_.smallOk);
  ui_->ButtonOk->setVisible(layout_.bottomOk);
  ui_->ButtonDecline->setVisible(layout_.decline);
  ui_->PanelLicense->setVisible(layout_.licensePanel);
  setFixedSize(width(), layout_.clientHeight);
  // Return presses the OK button that is shown, wherever the focus is.
  if (QPushButton* ok = layout_.bottomOk ? ui_->ButtonOk : layout_.smallOk ? ui_->ButtonOkTop : nullptr) {
    ok->setDefault(true);
    ok->setFocus();
  }
  tick_ = 0;
  timer_.start();
}

void FormAboutBox::showEvent(QShowEvent* event) {
  // A fade in done leaves the opacity at 15/255, so a window shown again must get it back.
  setWindowOpacity(1.0);
  const bool name = about_.DisplayProgramName;
  ui_->LabelProgramName->setVisible(name);
  ui_->LabelProgramNameShadow->setVisible(name);
  if (name) {
    const QString text = about_.ProgramName.isEmpty() ? QString(kFileDescription) : about_.ProgramName;
    for (QLabel* label : {ui_->LabelProgramName, ui_->LabelProgramNameShadow}) {
      label->setText(text);
      label->setFont(about_.FontProgramName);
    }
    SetTextColour(ui_->LabelProgramName, about_.FontProgramNameColor);
    SetTextColour(ui_->LabelProgramNameShadow, Qt::black);
  }
  ui_->LabelCopyright->setText(about_.Copyright);
  ui_->LabelHomePage->setText(about_.HomePage);
  ui_->LabelEmail->setText(about_.Email);
  ui_->MemoLicense->setPlainText(about_.LicenseText.join('\n'));
  // SetLink only inserts, so without this a label whose address is now empty would stay clickable.
  links_.clear();
  SetLink(ui_->LabelCopyright, {});
  SetLink(ui_->LabelHomePage, about_.HomePage);
  SetLink(ui_->LabelEmail, about_.Email.isEmpty() ? QString() : MailtoAddress(about_.Email));
  QLabel* additional[] = {ui_->LabelAdditionalLine1, ui_->LabelAdditionalLine2, ui_->LabelAdditionalLine3};
  for (int i = 0; i < 3; ++i) {
    additional[i]->setText(about_.AdditionalLine[i]);
    SetLink(additional[i], about_.AdditionalURL[i]);
  }
  ui_->LabelVersion->setText(about_.VersionString);
  SetTextColour(ui_->LabelVersion, about_.FontVersionColor);

  const QList<QScreen*> screens = QGuiApplication::screens();
  // MonitorNo counts from 1: with two screens, 2 picks screens[1], while 0 or 3 falls back to the
  // parent's screen and then to the primary one.
  QScreen* screen = about_.MonitorNo > 0 && about_.MonitorNo <= screens.size() ? screens[about_.MonitorNo - 1]
                    : parentWidget() && parentWidget()->screen()                 ? parentWidget()->screen()
                                                                                 : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(event);
}

void FormAboutBox::SetLink(QLabel* label, const QString& address) {
  SetTextColour(label, about_.FontLinksColor);
  if (address.isEmpty()) {
    label->unsetCursor();
    return;
  }
  links_.insert(label, address);
  label->setCursor(Qt::PointingHandCursor);
}

void FormAboutBox::OpenLink(const QLabel* label) {
  const QString address = LinkOf(label);
  if (address.isEmpty()) return;
  bool allow = true;
  if (about_.OnOpenURL) about_.OnOpenURL(about_, address, allow);
  if (allow && about_.OpenURL) about_.OpenURL(QUrl(address));
}

bool FormAboutBox::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  if (label && links_.contains(label)) {
    if (event->type() == QEvent::Enter) {
      SetTextColour(label, about_.FontLinksColorHot);
    } else if (event->type() == QEvent::Leave) {
      SetTextColour(label, about_.FontLinksColor);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // The release goes to the label that was pressed even if the pointer has left it, so
      // dragging off the label cancels the click.
      if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
        OpenLink(label);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

QLabel* FormAboutBox::FadeLabelWidget(FadeLabel label) const {
  // Must follow the order of FadeLabel, whose value is the index.
  QLabel* labels[] = {ui_->LabelCopyright,       ui_->LabelHomePage,        ui_->LabelEmail,
                      ui_->LabelAdditionalLine1, ui_->LabelAdditionalLine2, ui_->LabelAdditionalLine3};
  return labels[int(label)];
}

void FormAboutBox::TimerTick() {
  ++tick_;
  const uint32_t target = ColourValue(about_.FontLinksColor);
  for (int i = 0; i < 6; ++i) {
    const auto which = FadeLabel(i);
    if (!FadesAtTick(which, tick_)) continue;
    QLabel* label = FadeLabelWidget(which);
    const uint32_t colour = ColourValue(TextColour(label));
    // With a target of (192, 192, 192) a black label climbs by 26 to 182 in seven steps and stops
    // at 192 on the eighth; a label already there is not written again.
    if (colour < target) SetTextColour(label, FromColourValue(FadeStep(colour, target)));
  }
}

void FormAboutBox::ButtonOkClick() { done(mrOk); }

void FormAboutBox::ButtonDeclineClick() {
  // The handler runs while the window is still open, before the fade and the result.
  if (about_.OnDecline) about_.OnDecline(about_);
  done(mrNo);
}

// QDialog's own reject would end with 0, which is mrNone here and stands for an error, so Escape
// and closing are given mrCancel.
void FormAboutBox::reject() { done(mrCancel); }

void FormAboutBox::done(int result) {
  if (about_.AlphaBlendedClose && isVisible()) {
    // Without a compositing window manager the opacity has no visible effect.
    for (int alpha = 255; alpha >= 20;) {
      // Runs from 240 down to 15 in 16 steps.
      alpha -= 15;
      setWindowOpacity(alpha / 255.0);
      // The loop does not return to the event loop, so each step is painted at once.
      repaint();
    }
  }
  timer_.stop();
  for (int i = 0; i < 6; ++i) SetTextColour(FadeLabelWidget(FadeLabel(i)), about_.FontLinksColor);
  QDialog::done(result);
}

}  // namespace vocamo::app
