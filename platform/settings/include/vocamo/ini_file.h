// The settings file: a Windows-style INI file with sections and keys matched case-insensitively
// (their first spelling is kept when written). The text encoding comes from the byte-order mark
// (FF FE UTF-16LE, EF BB BF UTF-8, none ISO-8859-1) and a rewrite keeps it. Saving replaces the
// file through the base layer's safe rewrite, so a failed save leaves the old file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vocamo::settings {

class IniFile {
 public:
  enum class Encoding { Utf16LE, Utf8, Latin1 };

  // Reads the file; a missing, unreadable or empty file gives no entries (new UTF-16LE file). An
  // empty name gives an object whose reads give their defaults and whose Save does nothing.
  explicit IniFile(std::filesystem::path fileName);

  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  // The leading decimal number (an optional sign), or the default when there is none.
  int64_t ReadInteger(const std::string& section, const std::string& key, int64_t defaultValue) const;
  // True for any non-zero number; the default when the value is not a number.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int64_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"

  // Writes every entry back in the file's encoding; false when nothing could be written (the
  // old file is then unchanged) or the name is empty.
  bool Save() const;

  Encoding FileEncoding() const { return encoding_; }
  const std::filesystem::path& FileName() const { return fileName_; }

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Entry* Find(const std::string& section, const std::string& key) const;
  void Parse(const std::u16string& text);

  std::filesystem::path fileName_;
  Encoding encoding_ = Encoding::Utf16LE;
  std::vector<Section> sections_;
};

// Text files of the settings folder (the notes file): decoded by their byte-order mark; written
// as UTF-16LE with the mark through the safe rewrite. Reading a missing file gives false.
bool ReadTextFile(const std::filesystem::path& fileName, std::u16string& text);
bool WriteUnicodeTextFile(const std::filesystem::path& fileName, const std::u16string& text);

}  // namespace vocamo::settings
