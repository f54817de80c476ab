/*
 * Holds the choices for recording and output formats in the dialog's widgets, which serve as the
 * state themselves. The constructor fills the lists, loads the stored choices over the defaults
 * and then applies the ticked format, which also changes the main window's output name and tag
 * boxes. RecordingSettings and OutputSettings turn the widgets into plain structures when called,
 * so they reflect what the dialog shows at that moment. The INI file is written when the dialog is
 * confirmed.
 */
#include "FormSettings.h"

#include <QLocale>
#include <charconv>
#include <optional>

#include "FormMain.h"
#include "vocamo/ini_file.h"
#include "Messages.h"
#include "Scaling.h"
#include "Utils.h"
#include "vocamo/bass.h"
#include "ui_FormSettings.h"

namespace vocamo::app {

namespace {

// The main window stores its values in the same section of the same file, so new keys must not
// clash with its names.
constexpr const char* kSection = "Settings";
// The vertices that one slider step stands for. The file holds the count and not the step.
constexpr int kVerticesPerStep = 250000;

// Accepts nothing but digits with an optional minus sign over the whole text: "44100" gives 44100,
// while an empty text, " 44100" or "44100 Hz" gives 0. Number() differs in that it trims spaces
// and lets the caller choose the fallback.
int ComboNumber(const QComboBox* box) {
  const std::string text = ToStd(box->currentText());
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (error == std::errc() && end == text.data() + text.size()) ? value : 0;
}

// The number in a list's text, or nothing when the whole text is not one.
std::optional<int> Number(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// Ignores an index the list does not have, such as 7 in a list of five, so the present choice
// stays. -1 is allowed and means no selection. The comparison is made in 64 bits, before the cast
// could cut off a large value.
void SetIndex(QComboBox* box, int64_t index) {
  if (index >= -1 && index < box->count()) box->setCurrentIndex(int(index));
}

}  // namespace

// Needs a valid main window, because applying the format at the end already calls into it.
FormSettings::FormSettings(FormMain* main, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FormSettings>()), main_(main) {
  ui_->setupUi(this);
  // These defaults come before LoadSettings, which falls back to the current index when a key is
  // missing.
  ui_->ComboBoxFrequency->setCurrentIndex(3);
  ui_->ComboBoxOpusBitRate->setCurrentIndex(3);
  ui_->ComboBoxMP3BitRate->setCurrentIndex(3);
  ui_->EditEncoderCommandLine->setText(kDefaultEncoderCommandLine);

  // clicked does not fire when LoadSettings ticks a button, so the handler is called by hand at
  // the end of the constructor.
  for (QRadioButton* radio : {ui_->RadioButtonWAVPCM, ui_->RadioButtonOpus, ui_->RadioButtonWMA,
                              ui_->RadioButtonMP3, ui_->RadioButtonEncoder})
    connect(radio, &QRadioButton::clicked, this, &FormSettings::RadioButtonWAVPCMClick);
  for (QCheckBox* vbr : {ui_->CheckBoxOpusVBR, ui_->CheckBoxWMAVBR, ui_->CheckBoxMP3VBR})
    connect(vbr, &QCheckBox::clicked, this, &FormSettings::ListWMAParams);
  connect(ui_->ComboBoxFrequency, &QComboBox::activated, this, &FormSettings::ListWMAParams);
  // valueChanged also fires when the program sets the number, so loading the channel count can
  // refill the WMA list.
  connect(ui_->SpinEditNoOfChannels, &QSpinBox::valueChanged, this, &FormSettings::ListWMAParams);
  connect(ui_->EditEncoderExtension, &QLineEdit::editingFinished, this, &FormSettings::EditEncoderExtensionExit);
  connect(ui_->ButtonFillForFlac, &QPushButton::clicked, this, &FormSettings::ButtonFillForFlacClick);
  connect(ui_->TrackBar1, &QSlider::valueChanged, this, &FormSettings::TrackBar1Change);
  connect(ui_->Button3, &QPushButton::clicked, this, [this] {
    SaveSettings();
    accept();
  });
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);

  ScaleForm(this, UIScalingDPI);
  // The devices must be listed before LoadSettings, because SetIndex drops a stored index while
  // the list is still empty.
  ListDevices();
  ListWMAParams();
  LoadSettings();
  RadioButtonWAVPCMClick();
}

FormSettings::~FormSettings() = default;

// An item's position doubles as the BASS device number that RecordingSettings returns, so a device
// without a name is still added, with an empty text. Do not call this during a recording, since
// BASS_RecordFree releases the recording device.
void FormSettings::ListDevices() {
  ui_->ComboBoxRecDevice->clear();
  BASS_RecordFree();
  RecordDeviceInfo info{};
  // The query fails at the first number past the last device, which ends the loop.
  for (DWORD device = 0; BASS_RecordGetDeviceInfo(device, &info); ++device)
    ui_->ComboBoxRecDevice->addItem(QString::fromUtf8(info.name ? info.name : ""));
  ui_->ComboBoxRecDevice->setCurrentIndex(ui_->ComboBoxRecDevice->count() > 0 ? 0 : -1);
}

void FormSettings::ListWMAParams() {
  // The VBR boxes of the other formats, the frequency and the channels all lead here. Returning
  // early spares users of other formats the WMA error box.
  if (!ui_->RadioButtonWMA->isChecked()) return;
  QComboBox* box = ui_->ComboBoxWMA;
  box->clear();
  const bool vbr = ui_->CheckBoxWMAVBR->isChecked();
  ui_->Labelkbps->setText(vbr ? "%" : "kbps");
  const DWORD flags = vbr ? BASS_WMA_VBR : 0;
  const DWORD* rates = BASS_WMA_EncodeGetRates(DWORD(ComboNumber(ui_->ComboBoxFrequency)),
                                               DWORD(ui_->SpinEditNoOfChannels->value()), flags);
  // The list ends with a 0, so a leading 0 means that no rate fits. Rates come in bits per second
  // and are shown in thousands, 128000 as 128; with VBR they are percentages and shown unchanged.
  if (rates && rates[0]) {
    box->setEnabled(true);
    for (const DWORD* r = rates; *r; ++r) box->addItem(QString::number(vbr ? *r : *r / 1000));
    box->setPlaceholderText("Select...");
    // After a refill nothing is selected, since an old position could mean another rate in the new
    // list. The placeholder asks for a choice.
    box->setCurrentIndex(-1);
  } else {
    ShowMessage(this, QMessageBox::Critical,
                "Windows Media Audio error!\r\nCan't find codec or unsupported parameters.\r\nAdjust sampling "
                "frequency and channels!");
    box->setPlaceholderText("Error");
    box->setCurrentIndex(-1);
    box->setEnabled(false);
  }
}

// Serves the five format buttons together and reads which one is ticked instead of who sent the
// signal, so the constructor can call it as well.
void FormSettings::RadioButtonWAVPCMClick() {
  const bool mp3 = ui_->RadioButtonMP3->isChecked();
  const bool encoder = ui_->RadioButtonEncoder->isChecked();
  const bool wav = ui_->RadioButtonWAVPCM->isChecked();
  const bool wma = ui_->RadioButtonWMA->isChecked();
  const bool opus = ui_->RadioButtonOpus->isChecked();

  ui_->LabelMP3kbps->setEnabled(mp3);
  ui_->CheckBoxMP3VBR->setEnabled(mp3);
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->EditEncoderCommandLine, ui_->ButtonFillForFlac,
                                                    ui_->LabelEncoderHint, ui_->CheckBoxID3v2UseTDRC,
                                                    ui_->LabelExtension, ui_->EditEncoderExtension})
    w->setEnabled(encoder);
  // Must come before ListWMAParams below, which disables the list again when the codec offers no
  // rates.
  ui_->ComboBoxWMA->setEnabled(wma);
  ui_->Labelkbps->setEnabled(wma);
  ui_->CheckBoxWMAVBR->setEnabled(wma);
  ui_->ComboBoxOpusBitRate->setEnabled(opus);
  ui_->LabelOpuskbps->setEnabled(opus);
  ui_->CheckBoxOpusVBR->setEnabled(opus);

  // The buttons exclude one another, so one branch runs. WAV is the format that switches the title
  // and notes boxes off.
  if (mp3) main_->ApplyOutputFormat(".mp3", true);
  else if (encoder) main_->ApplyOutputFormat(".flac", true);
  else if (wav) main_->ApplyOutputFormat(".wav", false);
  else if (wma) {
    main_->ApplyOutputFormat(".wma", true);
    ListWMAParams();
  } else if (opus) {
    main_->ApplyOutputFormat(".opus", true);
    // Index 2 is taken to be the 48 000 Hz entry, so the list's order in the form must not change
    // without this line.
    if (ui_->ComboBoxFrequency->currentIndex() != 2) {
      ShowMessage(this, QMessageBox::Warning, "Recording in Opus format requires sample rate of 48 000 Hz.");
      ui_->ComboBoxFrequency->setCurrentIndex(2);
    }
  }
}

void FormSettings::ButtonFillForFlacClick() {
  ui_->EditEncoderCommandLine->setText(kDefaultEncoderCommandLine);
  ui_->EditEncoderExtension->setText(".flac");
}

// Three steps are 3 * 250000 / 1000000 = 0.75, shown as "0.75 million" with the decimal sign of
// the system's locale; four steps give "1 million".
void FormSettings::TrackBar1Change() {
  const double millions = double(ui_->TrackBar1->value()) * kVerticesPerStep / 1000000;
  ui_->LabelVertexCountValue->setText(QLocale::system().toString(millions, 'g', QLocale::FloatingPointShortest) +
                                      " million");
}

// Turns "ogg" into ".ogg" and leaves an empty field empty. It runs when editing ends, by Enter or
// loss of focus, and not for text set by the program.
void FormSettings::EditEncoderExtensionExit() {
  const QString text = ui_->EditEncoderExtension->text();
  if (!text.isEmpty() && !text.startsWith('.')) ui_->EditEncoderExtension->setText("." + text);
}

// The product is an int, so the slider's maximum has to stay at 8589 steps or fewer to avoid
// overflow.
int FormSettings::MaximumVertexCount() const { return ui_->TrackBar1->value() * kVerticesPerStep; }

// Each default but the vertex count is the widget's current value, so a missing key changes
// nothing.
void FormSettings::LoadSettings() {
  const settings::IniFile ini(GetSettingsFileName());
  auto& u = *ui_;
  SetIndex(u.ComboBoxRecDevice, ini.ReadInteger(kSection, "ComboBoxRecDevice", u.ComboBoxRecDevice->currentIndex()));
  SetIndex(u.ComboBoxFrequency, ini.ReadInteger(kSection, "ComboBoxFrequency", u.ComboBoxFrequency->currentIndex()));
  u.SpinEditNoOfChannels->setValue(
      int(ini.ReadInteger(kSection, "SpinEditNoOfChannels", u.SpinEditNoOfChannels->value())));
  // A radio button read as ticked wins over the ones before it; unticked ones change nothing.
  auto radio = [&](QRadioButton* button, const char* key) {
    if (ini.ReadBool(kSection, key, button->isChecked())) button->setChecked(true);
  };
  radio(u.RadioButtonWAVPCM, "RadioButtonWAVPCM");
  radio(u.RadioButtonMP3, "RadioButtonMP3");
  radio(u.RadioButtonEncoder, "RadioButtonCmdLineEncoder");
  radio(u.RadioButtonWMA, "RadioButtonWMA");
  SetIndex(u.ComboBoxWMA, ini.ReadInteger(kSection, "ComboBoxWMA", u.ComboBoxWMA->currentIndex()));
  u.CheckBoxWMAVBR->setChecked(ini.ReadBool(kSection, "WMA VBR", u.CheckBoxWMAVBR->isChecked()));
  u.EditEncoderCommandLine->setText(
      FromStd(ini.ReadString(kSection, "EditEncoderCommandLine", ToStd(u.EditEncoderCommandLine->text()))));
  u.CheckBoxID3v2UseTDRC->setChecked(
      ini.ReadBool(kSection, "CheckBoxID3v2UseTDRC", u.CheckBoxID3v2UseTDRC->isChecked()));
  // Read after the other four formats, so a ticked Opus wins over them.
  radio(u.RadioButtonOpus, "Opus");
  SetIndex(u.ComboBoxOpusBitRate, ini.ReadInteger(kSection, "Opus bit rate", u.ComboBoxOpusBitRate->currentIndex()));
  u.CheckBoxOpusVBR->setChecked(ini.ReadBool(kSection, "Opus VBR", u.CheckBoxOpusVBR->isChecked()));
  u.EditEncoderExtension->setText(
      FromStd(ini.ReadString(kSection, "Encoder file extension", ToStd(u.EditEncoderExtension->text()))));
  SetIndex(u.ComboBoxMP3BitRate, ini.ReadInteger(kSection, "MP3 bit rate", u.ComboBoxMP3BitRate->currentIndex()));
  u.CheckBoxMP3VBR->setChecked(ini.ReadBool(kSection, "MP3 VBR", u.CheckBoxMP3VBR->isChecked()));
  // The division rounds down to a whole step: a stored 600000 gives step 2, which stands for
  // 500000. The clamp works in 64 bits, so an absurd number in the file ends at one of the
  // slider's limits.
  const int64_t vertices = ini.ReadInteger(kSection, "Maximum vertex count", 500000);
  u.TrackBar1->setValue(int(std::clamp<int64_t>(vertices / kVerticesPerStep, u.TrackBar1->minimum(),
                                                u.TrackBar1->maximum())));
  // setValue emits nothing when the slider already has this value, and the label would then stay
  // unset.
  TrackBar1Change();
}

// The keys must match those in LoadSettings; some, such as "Opus" and "RadioButtonCmdLineEncoder",
// differ from the widget names.
void FormSettings::SaveSettings() {
  const std::string fileName = GetSettingsFileName();
  if (fileName.empty()) return;
  settings::IniFile ini(fileName);
  auto& u = *ui_;
  // Lists are stored by position and not by text, so reordering a list's items changes what
  // existing files mean.
  ini.WriteInteger(kSection, "ComboBoxRecDevice", u.ComboBoxRecDevice->currentIndex());
  ini.WriteInteger(kSection, "ComboBoxFrequency", u.ComboBoxFrequency->currentIndex());
  ini.WriteInteger(kSection, "SpinEditNoOfChannels", u.SpinEditNoOfChannels->value());
  ini.WriteBool(kSection, "RadioButtonWAVPCM", u.RadioButtonWAVPCM->isChecked());
  ini.WriteBool(kSection, "RadioButtonMP3", u.RadioButtonMP3->isChecked());
  ini.WriteBool(kSection, "RadioButtonCmdLineEncoder", u.RadioButtonEncoder->isChecked());
  ini.WriteBool(kSection, "RadioButtonWMA", u.RadioButtonWMA->isChecked());
  ini.WriteInteger(kSection, "ComboBoxWMA", u.ComboBoxWMA->currentIndex());
  ini.WriteBool(kSection, "WMA VBR", u.CheckBoxWMAVBR->isChecked());
  ini.WriteString(kSection, "EditEncoderCommandLine", ToStd(u.EditEncoderCommandLine->text()));
  ini.WriteBool(kSection, "CheckBoxID3v2UseTDRC", u.CheckBoxID3v2UseTDRC->isChecked());
  ini.WriteBool(kSection, "Opus", u.RadioButtonOpus->isChecked());
  ini.WriteInteger(kSection, "Opus bit rate", u.ComboBoxOpusBitRate->currentIndex());
  ini.WriteBool(kSection, "Opus VBR", u.CheckBoxOpusVBR->isChecked());
  ini.WriteString(kSection, "Encoder file extension", ToStd(u.EditEncoderExtension->text()));
  ini.WriteInteger(kSection, "MP3 bit rate", u.ComboBoxMP3BitRate->currentIndex());
  ini.WriteBool(kSection, "MP3 VBR", u.CheckBoxMP3VBR->isChecked());
  ini.WriteInteger(kSection, "Maximum vertex count", MaximumVertexCount());
  ini.Save();
}

// The device is -1 when the list is empty. Opus fixes the rate at 48000 whatever the frequency
// list shows; for the other formats a text that is not a number gives 44100.
NewRecordingSettings FormSettings::RecordingSettings() const {
  NewRecordingSettings r;
  r.device = ui_->ComboBoxRecDevice->currentIndex();
  r.sampleRate = ui_->RadioButtonOpus->isChecked() ? 48000 : Number(ui_->ComboBoxFrequency->currentText()).value_or(44100);
  r.channels = ui_->SpinEditNoOfChannels->value();
  return r;
}

// WAV has no branch, so the format then keeps the initial value of the structure. The type is
// written with app:: because inside this class plain SaveSettings names the method.
app::SaveSettings FormSettings::OutputSettings() const {
  app::SaveSettings r;
  if (ui_->RadioButtonOpus->isChecked()) r.format = OutputFormat::Opus;
  else if (ui_->RadioButtonWMA->isChecked()) r.format = OutputFormat::WMA;
  else if (ui_->RadioButtonMP3->isChecked()) r.format = OutputFormat::MP3;
  else if (ui_->RadioButtonEncoder->isChecked()) r.format = OutputFormat::Encoder;
  r.encoderExtension = ToStd(ui_->EditEncoderExtension->text());
  r.encoderCommandLine = ui_->EditEncoderCommandLine->text().toStdU16String();
  // A bit rate of 0 means that the list's text was not a number.
  r.mp3BitRate = Number(ui_->ComboBoxMP3BitRate->currentText()).value_or(0);
  r.mp3VBR = ui_->CheckBoxMP3VBR->isChecked();
  r.opusBitRate = Number(ui_->ComboBoxOpusBitRate->currentText()).value_or(0);
  r.opusVBR = ui_->CheckBoxOpusVBR->isChecked();
  // Passed on as text, without conversion; the placeholder shown while nothing is selected is not
  // part of it.
  r.wmaListText = ToStd(ui_->ComboBoxWMA->currentText());
  r.wmaVBR = ui_->CheckBoxWMAVBR->isChecked();
  r.tdrc = ui_->CheckBoxID3v2UseTDRC->isChecked();
  return r;
}

}  // namespace vocamo::app
