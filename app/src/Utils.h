// Small routines the windows share: time texts, version comparison, the delimited-text
// splitter, the empty UTF-16 file, the user's folders and free disk space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vocamo::app {

// "HH:MM:SS" (hours not limited to two digits); a negative value gives "00:00:00".
std::string SecondsToTimeString(int64_t seconds);
// "HH:MM:SS.cc" with the hundredths truncated; 4294967295 (the audio layer's failed length)
// and negative values give "00:00:00.00".
std::string MillisecondsToTimeString(int64_t milliseconds);

// value x numerator / denominator, rounded to the nearest integer (font and size scaling).
int MulDiv(int value, int numerator, int denominator);

// True when Candidate's dotted four-part version is above Current's, compared from the most
// significant part; missing or non-numeric parts count as 0.
bool IsNewerVersion(const std::string& current, const std::string& candidate);

// The string-list rules: leading characters <= ' ' are skipped, a quoted item is kept whole
// (a doubled quote inside is one quote), an item ends at the delimiter or at a character <= ' ',
// adjacent delimiters enclose an empty item and a trailing delimiter adds one.
std::vector<std::string> SplitDelimitedText(char delimiter, const std::string& text);

// False when the file exists; otherwise creates it holding only the UTF-16LE byte-order mark.
bool CreateUnicodeTextFile(const std::filesystem::path& fileName);

// The special folders the program asks for.
constexpr int CSIDL_MYMUSIC = 13;
constexpr int CSIDL_LOCAL_APPDATA = 28;
// The XDG folder standing for the special folder, without a trailing '/'; empty for any other
// number or when HOME is unknown.
std::string GetSpecialFolderPath(int csidl);
// The music folder + "/Dictations/" (not created here).
std::string GetRecordingsFolder();
// Local application data + "/Orvanta/Vocamo/", created with its parents; empty on failure.
std::string GetAppDataFolder();
// The settings folder + the program file's name + ".ini"; empty when the folder is.
std::string GetSettingsFileName();

// Free bytes available to the user on the file system holding the directory `path`; 0 when it
// is not an existing directory or the query fails.
int64_t GetFreeDiskSpaceForPath(const std::string& path);

// Temporary file names in the private temporary folder, each reserved by creating the file
// empty: "Vocamo recording" + 0...999999 + "." + extension for the recording, "VocamoTMP" +
// 0...2147483646 + extension (".wav", ".mp3") for the manager's work files. Empty on failure.
std::string GetUniqueTempFileName(const std::string& prefix, const std::string& extension);
std::string GetTempAudioFileName(const std::string& extension);
// ".wav" for the manager file types 1, 3 and 4, ".mp3" for type 2; no name for other types.
std::string GetTempFileNameForType(int fileType);

// Marks a temporary folder as used by this process while it lives (a lock held on a file of
// its own there), so that a later start tells a running instance's files from a crashed one's.
class InstanceMark {
 public:
  explicit InstanceMark(const std::filesystem::path& folder);
  ~InstanceMark();
  InstanceMark(const InstanceMark&) = delete;
  InstanceMark& operator=(const InstanceMark&) = delete;

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

// Deletes the manager's work and clipboard files ("VocamoTMP...") that an earlier run left in
// `folder`, for instance by crashing, unless another instance is running. The recorder's
// recordings are kept: they may be a dictation not yet saved. Then marks the folder as this
// process's for as long as the result lives.
std::unique_ptr<InstanceMark> DeleteTemporaryFilesOfEndedRuns(const std::filesystem::path& folder);

}  // namespace vocamo::app
