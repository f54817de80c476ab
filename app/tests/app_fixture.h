// Shared set-up of the window tests: a fresh HOME with its XDG folders, the audio layer on
// SDL's disk driver (one capture and one playback device, no sound card needed), one
// QApplication for the process, and a watcher that answers message boxes and records them.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "test_support.h"

namespace vocamo::app::testing {

class ApplicationEnvironment : public ::testing::Environment {
 public:
  // `platform` null: the one the environment names (a real X server under xvfb-run).
  explicit ApplicationEnvironment(const char* platform) : platform_(platform) {}
  void SetUp() override {
    if (platform_) ::setenv("QT_QPA_PLATFORM", platform_, 1);
    static int argc = 1;
    static char name[] = "vocamo_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  const char* platform_;
  std::unique_ptr<QApplication> app_;
};

// Closes every message box that opens while it lives, pressing `answer`, and keeps its text.
class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts_.append(box->text());
        QAbstractButton* button = box->button(answer_);
        if (button) button->click();
        else box->reject();
      }
    });
    timer_.start(20);
  }
  const QStringList& Texts() const { return texts_; }
  // The button pressed from now on; a box without it is rejected.
  void SetAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }

 private:
  QMessageBox::StandardButton answer_;
  QTimer timer_;
  QStringList texts_;
};

class FreshHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.Path() / "home";
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_MUSIC_DIR");
    test::WriteFile(dir_ / "in.raw", std::vector<uint8_t>(44100 * 4));
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").c_str(), 1);
    // Playback output goes nowhere: SDL's disk driver with a 1 ms delay writes without end.
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
  }
  std::filesystem::path SettingsFolder() const { return home_ / ".local/share/Orvanta/Vocamo"; }
  test::TempDir dir_;
  std::filesystem::path home_;
};

}  // namespace vocamo::app::testing
