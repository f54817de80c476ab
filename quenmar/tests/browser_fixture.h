// Shared set-up of the browser tests: one QApplication for the process (the platform is chosen
// by the test's main or the environment), a fixture folder, a private settings folder, and a
// recorder of the events and title requests the browser makes of its host.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"
#include "vocamo/QuenmarDefs.h"

// Readable failure messages for Qt's texts (found by argument-dependent lookup).
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(", ").toStdString() << ']'; }

namespace vocamo::quenmar::testing {

class ApplicationEnvironment : public ::testing::Environment {
 public:
  // `platform` null: the one the environment names (a real X server under the Xvfb wrapper).
  explicit ApplicationEnvironment(const char* platform) : platform_(platform) {}
  void SetUp() override;
  void TearDown() override;

 private:
  const char* platform_;
};

// What the host callbacks saw; the callbacks are plain functions, so this is process-wide.
struct HostRecord {
  struct Event {
    int32_t event;
    void* data;
    QStringList paths;  // 2050: the block's list; 2056: the one path
  };
  std::vector<Event> events;
  std::map<std::u16string, std::u16string> titles;  // path -> title the callback answers
  int titleCalls = 0;
  std::vector<void*> freed;  // blocks event 2052 asked to free
  void Clear() { *this = HostRecord(); }
  std::vector<Event> Of(int32_t event) const;
};
HostRecord& Host();

int32_t RecordingEventCallback(intptr_t, int32_t event, void* data, intptr_t);
int32_t RecordingTitleCallback(const char16_t* fileName, intptr_t, char16_t** title, intptr_t);

// The application ID of the tests, and its INI section.
extern const uint8_t kTestApplicationID[16];
inline constexpr const char* kTestSection = "{54F52A9C-F2ED-4BF7-B90E-159753321458}";

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path Folder() const { return dir_.Path() / "recordings"; }
  std::filesystem::path SettingsFile() const;
  // Creates a one-byte file (with its folders).
  void Touch(const std::filesystem::path& path) const;
  // The parameter record the program passes, pointing into this fixture's own texts.
  TQuenmarParams Params(void* parent);

  test::TempDir dir_;
  std::u16string filter_ = u"All supported audio files|*.wav;*.mp3;*.wma;*.aif;*.flac;*.opus";
  std::u16string folder16_, caption_ = u"Open files from", title_ = u"Title", options_ = u"UIDPIScaling=96";
};

}  // namespace vocamo::quenmar::testing
