/*
 * Holds helpers for texts, folders and temporary files, and the lock files by which running
 * instances recognise each other. Version comparison rests on the delimited-text splitter, and the
 * settings and recordings paths on the folder lookups, where an empty string means failure and is
 * passed on instead of being extended into a wrong path. Temporary names are reserved under fixed
 * prefixes, and the start-up clean-up finds its files by those same prefixes, so the two sides
 * must change together.
 */
#include "Utils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <charconv>
#include <system_error>

#include "vocamo/special_folders.h"
#include "vocamo/tempfiles.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

std::string TwoDigits(int64_t value) {
  std::string s = std::to_string(value);
  return s.size() == 1 ? "0" + s : s;
}

std::string HoursMinutesSeconds(int64_t s) {
  const int64_t h = s / 3600;
  const int64_t m = (s - h * 3600) / 60;
  const int64_t sec = s - h * 3600 - m * 60;
  return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(sec);
}

// Items past the fourth are ignored and absent ones stay 0. The splitter also ends items at
// blanks, so "2.5 beta" gives 2, 5, 0, 0.
std::array<int64_t, 4> VersionParts(const std::string& text) {
  std::array<int64_t, 4> parts{0, 0, 0, 0};
  std::vector<std::string> items = SplitDelimitedText('.', text);
  for (size_t i = 0; i < parts.size() && i < items.size(); ++i) {
    const std::string& item = items[i];
    int64_t value = 0;
    auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    // The number must fill the whole item: "5b" counts as 0 rather than 5, and so does a value too
    // large for 64 bits.
    if (error == std::errc() && end == item.data() + item.size()) parts[i] = value;
  }
  return parts;
}

std::string ProgramFileName() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("vocamo") : exe.filename().string();
}

}  // namespace

// The product is formed in double, so it cannot overflow int on the way. Halves round away from
// zero: 5 x 1 / 2 gives 3. The denominator must not be 0.
int MulDiv(int value, int numerator, int denominator) {
  return int(std::lround(double(value) * numerator / denominator));
}

std::string SecondsToTimeString(int64_t seconds) {
  return HoursMinutesSeconds(seconds < 0 ? 0 : seconds);
}

std::string MillisecondsToTimeString(int64_t milliseconds) {
  int64_t t = (milliseconds == 4294967295LL || milliseconds < 0) ? 0 : milliseconds;
  const int64_t s = t / 1000;
  const int64_t r = t - s * 1000;
  char hundredths[4];
  std::snprintf(hundredths, sizeof hundredths, "%03d", int(r));
  // Keeping two of the three digits cuts instead of rounding: 61239 ms leaves 239, so the text is
  // "00:01:01.23".
  return HoursMinutesSeconds(s) + "." + std::string(hundredths, 2);
}

bool IsNewerVersion(const std::string& current, const std::string& candidate) {
  const auto a = VersionParts(current);
  const auto b = VersionParts(candidate);
  // The first differing part decides, and parts compare as numbers: 1.10 is above 1.9, and 2.0 is
  // above 1.99.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return b[i] > a[i];
  return false;
}

std::vector<std::string> SplitDelimitedText(char delimiter, const std::string& text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  // The cast matters where char is signed: bytes of 128 and above, as in UTF-8 text, would
  // otherwise be negative and pass for blanks.
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      // A quoted item without a closing quote runs to the end of the text.
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && text[i] != delimiter && static_cast<unsigned char>(text[i]) > ' ') item += text[i++];
    }
    items.push_back(item);
    skipBlanks();
    // The delimiter is optional here: after a blank the next pass simply starts another item, so
    // "a b" gives two items just as "a,b" does with a comma. In "a,," the second pass stops at
    // once on the delimiter and yields an empty item, and the last comma adds another.
    if (i < n && text[i] == delimiter) {
      ++i;
      skipBlanks();
      if (i >= n) items.emplace_back();
    }
  }
  return items;
}

// O_EXCL makes the existence check and the creation one step, so a file that appears in between is
// not overwritten.
bool CreateUnicodeTextFile(const fs::path& fileName) {
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const unsigned char bom[2] = {0xFF, 0xFE};
  bool ok = ::write(fd, bom, 2) == 2;
  // The close comes first in the expression so that it runs even after a failed write; its own
  // result counts because a write error may surface only there.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

std::string GetSpecialFolderPath(int csidl) {
  if (csidl == CSIDL_MYMUSIC) return settings::MusicFolder();
  if (csidl == CSIDL_LOCAL_APPDATA) return settings::LocalAppDataFolder();
  return {};
}

std::string GetRecordingsFolder() {
  const std::string music = GetSpecialFolderPath(CSIDL_MYMUSIC);
  return music.empty() ? std::string() : music + "/Dictations/";
}

std::string GetAppDataFolder() { return settings::SettingsFolder(); }

std::string GetSettingsFileName() {
  const std::string folder = GetAppDataFolder();
  return folder.empty() ? std::string() : folder + ProgramFileName() + ".ini";
}

int64_t GetFreeDiskSpaceForPath(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return 0;
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return 0;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize. The product is formed
  // unsigned and capped to fit the signed result.
  const uint64_t bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
  return bytes > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(bytes);
}

std::string GetUniqueTempFileName(const std::string& prefix, const std::string& extension) {
  return ReserveTempFile(PrivateTempFolder(), prefix, 999999, "." + extension).string();
}

// The extension brings its own dot here, whereas GetUniqueTempFileName adds one.
std::string GetTempAudioFileName(const std::string& extension) {
  return ReserveTempFile(PrivateTempFolder(), "VocamoTMP", 2147483646u, extension).string();
}

std::string GetTempFileNameForType(int fileType) {
  if (fileType == 1 || fileType == 3 || fileType == 4) return GetTempAudioFileName(".wav");
  if (fileType == 2) return GetTempAudioFileName(".mp3");
  return {};
}

}  // namespace vocamo::app

namespace vocamo::app {

namespace {

constexpr const char* kInstancePrefix = "Vocamo instance ";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// True when another process holds the lock of this instance file; a stale one is removed.
bool HeldByAnotherInstance(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel drops a flock when its holder's descriptors are closed, even by a crash, so getting
  // the lock without waiting shows that the file's owner is gone.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) {
    std::error_code ec;
    fs::remove(lockFile, ec);
  }
  ::close(fd);
  return !free;
}

}  // namespace

InstanceMark::InstanceMark(const fs::path& folder) : file_(ReserveTempFile(folder, kInstancePrefix, 2147483646u, ".lock")) {
  if (file_.empty()) return;
  fd_ = ::open(file_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  // If the lock is not obtained, the descriptor is closed and reset to -1, which keeps the
  // destructor from closing it again.
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceMark::~InstanceMark() {
  std::error_code ec;
  // The name is removed before the descriptor is closed, while the lock is still held.
  if (!file_.empty()) fs::remove(file_, ec);
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<InstanceMark> DeleteTemporaryFilesOfEndedRuns(const fs::path& folder) {
  if (folder.empty()) return nullptr;
  std::error_code ec;
  bool othersRunning = false;
  // Deletion waits until the scan is over, because the lock file of a running instance may be
  // listed after the work files.
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code typeError;
    if (entry.is_symlink(typeError) || !entry.is_regular_file(typeError)) continue;
    // The call stands before the || so that it runs for each instance file and clears stale ones
    // even after a running instance was found.
    if (StartsWith(name, kInstancePrefix)) othersRunning = HeldByAnotherInstance(entry.path()) || othersRunning;
    else if (StartsWith(name, "VocamoTMP")) leftovers.push_back(entry.path());
  }
  // The own mark is made only after the scan. A flock taken through a second open conflicts even
  // within one process, so the scan would take this file for another instance's.
  auto mark = std::make_unique<InstanceMark>(folder);
  if (!othersRunning)
    for (const fs::path& file : leftovers) fs::remove(file, ec);
  return mark;
}

}  // namespace vocamo::app
