/*
 * Copies the host's parameter record into Qt values that outlive the call, and carries chosen
 * paths back to the host. NewOpenResult packs paths into one heap block and enters its address in
 * a set guarded by a mutex; FreeOpenResult frees just what it finds there. PostOpenedFiles joins
 * the two by queueing the event that hands the block over and then the one asking for its release.
 */
#include "BrowserOptions.h"

#include <QMetaObject>
#include <QPointer>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "vocamo/special_folders.h"

namespace vocamo::quenmar {

namespace {

QString Text(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

std::mutex blocksMutex;
std::set<void*> outstandingBlocks;

}  // namespace

// The first three fields are stored low byte first and are assembled by shifts; the last eight
// bytes print in stored order. Bytes 9C 2A F5 54 become 54F52A9C.
QString GuidText(const uint8_t b[16]) {
  auto hex = [](uint64_t value, int digits) { return QString::number(value, 16).rightJustified(digits, '0').toUpper(); };
  const uint32_t data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  const uint16_t data2 = uint16_t(b[4] | b[5] << 8), data3 = uint16_t(b[6] | b[7] << 8);
  QString tail;
  for (int i = 10; i < 16; ++i) tail += hex(b[i], 2);
  return "{" + hex(data1, 8) + "-" + hex(data2, 4) + "-" + hex(data3, 4) + "-" + hex(b[8], 2) + hex(b[9], 2) + "-" +
         tail + "}";
}

BrowserOptions BrowserOptions::FromParams(const TQuenmarParams& params) {
  BrowserOptions o;
  const QString filter = Text(params.Filter);
  const qsizetype bar = filter.indexOf('|');
  o.filterName = bar < 0 ? QString() : filter.left(bar);
  // Without a bar the whole text is patterns. Otherwise the second section alone counts, so
  // further name and pattern pairs are ignored: "Audio|*.wav;*.MP3" gives *.wav and *.MP3.
  const QString patterns = bar < 0 ? filter : filter.mid(bar + 1).section('|', 0, 0);
  for (const QString& p : patterns.split(';', Qt::SkipEmptyParts))
    if (!p.trimmed().isEmpty()) o.patterns << p.trimmed();
  o.initialFolder = Text(params.InitialFolder);
  o.caption = Text(params.Caption);
  o.titleCaption = Text(params.TitleColumnCaption);
  o.applicationID = GuidText(params.ApplicationID);
  for (const QString& item : Text(params.OptionsText).split(';', Qt::SkipEmptyParts)) {
    if (!item.startsWith("UIDPIScaling=")) continue;
    bool ok = false;
    // 13 is the length of "UIDPIScaling=". Text that is no number, or one outside 48 to 960,
    // leaves dpi as it was.
    const int dpi = item.mid(13).toInt(&ok);
    if (ok && dpi >= 48 && dpi <= 960) o.dpi = dpi;
  }
  o.eventCallback = params.EventCallback;
  o.titleCallback = params.TitleCallback;
  return o;
}

QString BrowserOptions::SettingsFile() {
  const std::string folder = settings::SettingsFolder();
  return folder.empty() ? QString() : QString::fromStdString(folder + "Quenmar.ini");
}

TQuenmarOpenResult* NewOpenResult(const QStringList& paths) {
  std::u16string list;
  for (const QString& path : paths) {
    list += path.toStdU16String();
    list += u'\0';
  }
  // An extra terminator ends the list: "a" and "bc" take 6 units, a 0 b c 0 0.
  list += u'\0';
  const size_t bytes = sizeof(TQuenmarOpenResult) + list.size() * sizeof(char16_t);
  void* memory = std::calloc(1, bytes);
  if (!memory) return nullptr;
  auto* block = static_cast<TQuenmarOpenResult*>(memory);
  // The texts follow the header in the same allocation, so one free releases both.
  auto* files = reinterpret_cast<char16_t*>(block + 1);
  std::memcpy(files, list.data(), list.size() * sizeof(char16_t));
  block->Files = files;
  const std::lock_guard lock(blocksMutex);
  outstandingBlocks.insert(block);
  return block;
}

bool FreeOpenResult(void* block) {
  {
    const std::lock_guard lock(blocksMutex);
    if (!block || outstandingBlocks.erase(block) == 0) return false;
  }
  std::free(block);
  return true;
}

void PostEvent(QObject* context, TQuenmarEventCallback callback, int32_t event, void* data) {
  if (!callback) return;
  // The lambda holds copies of its arguments; Qt drops the queued call if context is destroyed
  // first.
  QMetaObject::invokeMethod(context, [callback, event, data] { callback(0, event, data, 0); }, Qt::QueuedConnection);
}

void PostOpenedFiles(QObject* context, TQuenmarEventCallback callback, const QStringList& paths) {
  if (!callback || paths.isEmpty()) return;
  TQuenmarOpenResult* block = NewOpenResult(paths);
  if (!block) return;
  PostEvent(context, callback, QuenmarEventFilesOpened, block);
  PostEvent(context, callback, QuenmarEventFreeResults, block);
}

}  // namespace vocamo::quenmar
