/*
 * Keeps an INI file in memory as sections of key and value pairs and writes it back whole. Loading
 * runs from bytes through Decode, which notes the encoding, to Parse, which fills the section
 * list; the typed reads and writes then work on that list alone. Nothing reaches the disk until
 * Save, which encodes the list in the noted encoding and replaces the file through Rewrite. Names
 * are compared without regard to ASCII case, and Parse and WriteString keep them unique in that
 * sense. Two free functions reuse the same byte and encoding steps for plain text files.
 */
#include "vocamo/ini_file.h"

#include <charconv>

#include "vocamo/rewrite.h"
#include "vocamo/stream.h"
#include "vocamo/text.h"

namespace vocamo::settings {

namespace fs = std::filesystem;

namespace {

// Settings files are small; anything beyond this is not one and is read as empty.
constexpr int64_t kMaxTextFileSize = 16 * 1024 * 1024;

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return text::EqualsIgnoringAsciiCase(text::FromUtf8(a), text::FromUtf8(b));
}

// False covers a file that can't be opened, one over the size limit and a failed read; the
// constructor then leaves the section list empty, so lookups give their defaults.
bool ReadBytes(const fs::path& fileName, std::vector<uint8_t>& bytes) {
  auto file = FileStream::Open(fileName, FileStream::Mode::Read);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > kMaxTextFileSize) return false;
  bytes.resize(size_t(size));
  return file->ReadBuffer(bytes.data(), bytes.size());
}

// The byte-order mark decides the encoding and is cut off before conversion, otherwise it would
// stick to the first line and hide a leading '[' from Parse.
std::u16string Decode(const std::vector<uint8_t>& bytes, IniFile::Encoding& encoding) {
  std::span<const uint8_t> all(bytes);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    encoding = IniFile::Encoding::Utf16LE;
    return text::FromUtf16LE(all.subspan(2));
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding = IniFile::Encoding::Utf8;
    return text::FromUtf8(all.subspan(3));
  }
  // Without a mark the bytes are taken as Latin-1, even if they happen to be valid UTF-8. An empty
  // file has no encoding to keep, so it will be saved as UTF-16LE.
  encoding = bytes.empty() ? IniFile::Encoding::Utf16LE : IniFile::Encoding::Latin1;
  return text::FromLatin1(all);
}

std::vector<uint8_t> Encode(const std::u16string& content, IniFile::Encoding encoding) {
  switch (encoding) {
    case IniFile::Encoding::Utf16LE:
      return text::ToUtf16LE(content, true);
    case IniFile::Encoding::Utf8: {
      // The mark has to be written again: without it the next Decode would read the text as
      // Latin-1.
      std::string utf8 = "\xEF\xBB\xBF" + text::ToUtf8(content);
      return std::vector<uint8_t>(utf8.begin(), utf8.end());
    }
    case IniFile::Encoding::Latin1:
      break;
  }
  std::string latin1 = text::ToLatin1(content);
  return std::vector<uint8_t>(latin1.begin(), latin1.end());
}

// Commit is reached only after all bytes were written, so a failed write never gets as far as
// replacing the target. The missing-target option lets a first save create the file.
bool Rewrite(const fs::path& fileName, const std::vector<uint8_t>& bytes) {
  FileRewrite::Options options;
  options.targetMayBeMissing = true;
  FileRewrite::Error error = FileRewrite::Error::None;
  auto rewrite = FileRewrite::Begin(fileName, FileRewrite::DotTmpPattern(), options, error);
  if (!rewrite) return false;
  if (!rewrite->Output().WriteBuffer(bytes)) return false;
  return rewrite->Commit() == FileRewrite::Error::None;
}

std::string TrimmedUtf8(std::u16string_view text) { return text::ToUtf8(text::Trim(text)); }

}  // namespace

IniFile::IniFile(fs::path fileName) : fileName_(std::move(fileName)) {
  if (fileName_.empty()) return;
  std::vector<uint8_t> bytes;
  if (!ReadBytes(fileName_, bytes)) return;
  Parse(Decode(bytes, encoding_));
}

void IniFile::Parse(const std::u16string& content) {
  // Null means that no section is open; key lines are then ignored.
  Section* current = nullptr;
  for (const std::u16string& raw : text::SplitLines(content)) {
    const std::u16string line = text::Trim(raw);
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      const size_t close = line.find(u']');
      // A header without ']' closes the current section, so the keys below it don't land in the
      // section above.
      if (close == std::u16string::npos) {
        current = nullptr;
        continue;
      }
      const std::string name = TrimmedUtf8(std::u16string_view(line).substr(1, close - 1));
      current = nullptr;
      // A section that appears twice is merged: the keys of "[settings]" join an earlier
      // "[Settings]", which keeps its spelling.
      for (Section& s : sections_)
        if (EqualsNoCase(s.name, name)) current = &s;
      if (!current) {
        sections_.push_back({name, {}});
        // The pointer is taken after push_back because growing the vector may move the sections.
        current = &sections_.back();
      }
      continue;
    }
    // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c". Lines without '=' or
    // with nothing before it are skipped.
    const size_t equals = line.find(u'=');
    if (!current || equals == std::u16string::npos || equals == 0) continue;
    const std::string key = TrimmedUtf8(std::u16string_view(line).substr(0, equals));
    const std::string value = TrimmedUtf8(std::u16string_view(line).substr(equals + 1));
    bool known = false;
    for (const Entry& e : current->entries) known = known || EqualsNoCase(e.key, key);
    // The first of two equal keys is the one the profile functions return.
    if (!known) current->entries.push_back({key, value});
  }
}

// The pointer leads into the entry list, so use it before the next write. Null means the key is
// absent; a key with an empty value is still found.
const IniFile::Entry* IniFile::Find(const std::string& section, const std::string& key) const {
  for (const Section& s : sections_) {
    if (!EqualsNoCase(s.name, section)) continue;
    for (const Entry& e : s.entries)
      if (EqualsNoCase(e.key, key)) return &e;
  }
  return nullptr;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  const Entry* e = Find(section, key);
  return e ? e->value : defaultValue;
}

int64_t IniFile::ReadInteger(const std::string& section, const std::string& key, int64_t defaultValue) const {
  const Entry* e = Find(section, key);
  if (!e) return defaultValue;
  const std::string& v = e->value;
  const char* begin = v.data();
  // from_chars accepts '-' but not '+', so a leading plus is stepped over.
  if (!v.empty() && v[0] == '+') ++begin;
  int64_t value = 0;
  auto [end, error] = std::from_chars(begin, v.data() + v.size(), value);
  // The whole value must be a number: "12abc" stops at 'a' and gives the default, as do an empty
  // value and one that overflows 64 bits.
  return (error == std::errc() && end == v.data() + v.size()) ? value : defaultValue;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  // The default travels as 1 or 0, so a missing or non-numeric value comes back as the default,
  // while "-7" is true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // A value spanning lines would break the file's structure; the profile functions store one line.
  std::string line;
  // Each line-break character becomes one space, so "\r\n" leaves two.
  for (char c : value) line += (c == '\r' || c == '\n') ? ' ' : c;
  Section* target = nullptr;
  for (Section& s : sections_)
    if (EqualsNoCase(s.name, section)) target = &s;
  if (!target) {
    sections_.push_back({section, {}});
    target = &sections_.back();
  }
  for (Entry& e : target->entries)
    if (EqualsNoCase(e.key, key)) {
      // Only the value changes; the key keeps the spelling and place it had in the file. A new key
      // goes to the end of its section.
      e.value = line;
      return;
    }
  target->entries.push_back({key, line});
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// The text is rebuilt from the list, with CRLF line ends in every encoding and a blank line after
// each section. Lines that Parse skipped, such as comments, are not part of it. False when there
// is no file name or the rewrite fails.
bool IniFile::Save() const {
  if (fileName_.empty()) return false;
  std::u16string content;
  for (const Section& s : sections_) {
    content += u"[" + text::FromUtf8(s.name) + u"]\r\n";
    for (const Entry& e : s.entries) content += text::FromUtf8(e.key) + u"=" + text::FromUtf8(e.value) + u"\r\n";
    content += u"\r\n";
  }
  return Rewrite(fileName_, Encode(content, encoding_));
}

// On failure the content is left as it was. The encoding found is not passed on to the caller.
bool ReadTextFile(const fs::path& fileName, std::u16string& content) {
  std::vector<uint8_t> bytes;
  if (fileName.empty() || !ReadBytes(fileName, bytes)) return false;
  IniFile::Encoding encoding;
  content = Decode(bytes, encoding);
  return true;
}

// Writes UTF-16LE with its mark whatever encoding the file had before; an empty text leaves a file
// of just the mark.
bool WriteUnicodeTextFile(const fs::path& fileName, const std::u16string& content) {
  if (fileName.empty()) return false;
  return Rewrite(fileName, text::ToUtf16LE(content, true));
}

}  // namespace vocamo::settings
