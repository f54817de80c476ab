/*
 * Plays the host's part in the browser tests. The two callbacks write what they receive into a
 * single process-wide record, and the title callback also answers from the titles a test has
 * placed there. BrowserTest clears that record around each test, points the data folder at a
 * temporary directory, and builds the parameter record that hands the callbacks to the browser.
 */
#include "browser_fixture.h"

#include <cstdlib>
#include <fstream>
#include <memory>

namespace vocamo::quenmar::testing {

namespace {
std::unique_ptr<QApplication> application;
}

void ApplicationEnvironment::SetUp() {
  if (platform_) ::setenv("QT_QPA_PLATFORM", platform_, 1);
  // QApplication keeps references to argc and argv, so they must outlive this function.
  static int argc = 1;
  static char name[] = "quenmar_test";
  static char* argv[] = {name, nullptr};
  application = std::make_unique<QApplication>(argc, argv);
}

void ApplicationEnvironment::TearDown() { application.reset(); }

const uint8_t kTestApplicationID[16] = {0x9C, 0x2A, 0xF5, 0x54, 0xED, 0xF2, 0xF7, 0x4B,
                                        0xB9, 0x0E, 0x15, 0x97, 0x53, 0x32, 0x14, 0x58};

HostRecord& Host() {
  static HostRecord record;
  return record;
}

std::vector<HostRecord::Event> HostRecord::Of(int32_t event) const {
  std::vector<Event> out;
  for (const Event& e : events)
    if (e.event == event) out.push_back(e);
  return out;
}

int32_t RecordingEventCallback(intptr_t, int32_t event, void* data, intptr_t) {
  HostRecord::Event e{event, data, {}};
  if (event == QuenmarEventFilesOpened) {
    // Paths are copied out now because the block may be freed later. The walk steps over each text
    // and its terminator and stops at the empty text that ends the list.
    const char16_t* p = static_cast<TQuenmarOpenResult*>(data)->Files;
    while (*p) {
      const QString path = QString::fromUtf16(p);
      e.paths << path;
      p += path.size() + 1;
    }
  } else if (event == QuenmarEventFileSelected) {
    e.paths << QString::fromUtf16(static_cast<TQuenmarSelection*>(data)->FileName);
  } else if (event == QuenmarEventFreeResults) {
    // The block is only noted, not freed, so a test can check it and free it itself.
    Host().freed.push_back(data);
  }
  Host().events.push_back(e);
  return 1;
}

int32_t RecordingTitleCallback(const char16_t* fileName, intptr_t, char16_t** title, intptr_t) {
  ++Host().titleCalls;
  const auto found = Host().titles.find(fileName);
  if (found == Host().titles.end()) return 0;
  const std::u16string& text = found->second;
  // One unit is kept back for the terminator; a longer title is cut.
  const size_t n = std::min<size_t>(text.size(), QuenmarTitleBufferLength - 1);
  std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), *title);
  (*title)[n] = 0;
  return -1;
}

void BrowserTest::SetUp() {
  Host().Clear();
  ::setenv("XDG_DATA_HOME", (dir_.Path() / "data").c_str(), 1);
  std::filesystem::create_directories(Folder());
  folder16_ = test::Utf16Path(Folder());
}

void BrowserTest::TearDown() { Host().Clear(); }

std::filesystem::path BrowserTest::SettingsFile() const {
  return dir_.Path() / "data" / "Orvanta" / "Vocamo" / "Quenmar.ini";
}

void BrowserTest::Touch(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).put('x');
}

TQuenmarParams BrowserTest::Params(void* parent) {
  // The record points into the fixture's own strings, so it is good only while they live
  // unchanged. folder16_ is filled in SetUp.
  TQuenmarParams p{};
  p.Filter = filter_.c_str();
  p.InitialFolder = folder16_.c_str();
  p.Flags = 0x05B80000;
  p.ExtraFlags = 2;
  p.Caption = caption_.c_str();
  p.ParentWindow = parent;
  std::copy(std::begin(kTestApplicationID), std::end(kTestApplicationID), p.ApplicationID);
  p.EventCallback = RecordingEventCallback;
  p.TitleCallback = RecordingTitleCallback;
  p.TitleColumnCaption = title_.c_str();
  p.OptionsText = options_.c_str();
  return p;
}

}  // namespace vocamo::quenmar::testing
