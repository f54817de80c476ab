/*
 * Moves attributes between an ASF file and a list of frames held in memory. A load opens a
 * short-lived editor, asks it for the attribute count and turns the readable, non-empty attributes
 * into frames; edits then touch the frames alone. A save opens a new editor, deletes the file's
 * attributes, adds the frames back and lets Flush write the result. Because a save replaces the
 * whole set, the path and result of the last LoadFromFile are kept and checked before a save.
 * Lookups by name stop at the first match, so later duplicates are reached by index.
 */
#include "vocamo/wma_tag.h"

#include <unicode/uchar.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "vocamo/bytes.h"
#include "vocamo/frame_list.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::wma {

// Changing these values affects tags constructed afterwards; existing tags keep the copies they
// took in their constructor.
TWMATagDefaults WMATagDefaults;

namespace {

// Compared with case, so a frame renamed to "wm/picture" is saved as an ordinary attribute and not
// in the picture pass.
const std::u16string kPictureName = u"WM/Picture";
const std::u16string kRatingName = u"WM/SharedUserRating";
constexpr uint16_t kCodecTextLength = 128;

// Simple per-code-point upper-casing, the same in every locale (no "ß" to "SS").
std::u16string UnicodeUpper(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Joins a surrogate pair before the case mapping, which works on whole code points: D801 DC28
    // gives 0x10000 + 0x400 + 0x28 = U+10428, whose upper case U+10400 is written back as D801
    // DC00. An unpaired surrogate is passed through unchanged.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    char32_t u = char32_t(u_toupper(UChar32(c)));
    if (u >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((u - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((u - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(u));
    }
  }
  return out;
}

// Size in bytes of an integer value of this format. 0 means the format is no integer, and callers
// use that as their test. A BOOL takes four bytes, not one.
size_t IntegerWidth(WMT_ATTR_DATATYPE format) {
  switch (format) {
    case WMT_TYPE_DWORD: case WMT_TYPE_BOOL: return 4;
    case WMT_TYPE_QWORD: return 8;
    case WMT_TYPE_WORD: return 2;
    default: return 0;
  }
}

// Little-endian bytes of the value: 0x1234 with width 2 gives 34 12. A negative value goes in as
// its two's complement.
std::vector<uint8_t> IntegerBytes(int64_t value, size_t width) {
  std::vector<uint8_t> v(width);
  bytes::PutLE(v.data(), width, uint64_t(value));
  return v;
}

int64_t FileSizeOf(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_size);
}

// The error_code overload does not throw for file system errors; a path that cannot be examined
// counts as missing.
bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Resolves links and dot segments so that two spellings of one file compare equal in SaveToFile.
// On an error the path is used as given.
std::filesystem::path Canonical(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p;
}

// The string value's characters without NULs.
std::u16string StringValue(const std::vector<uint8_t>& v) {
  // Removes NULs anywhere in the text, not just a terminator at the end.
  std::u16string s = text::FromUtf16LE(v);
  std::erase(s, u'\0');
  return s;
}

// Releases the editor on every way out of a load or a save.
struct EditorRelease {
  // A reference to the owner's pointer, so the guard can be set up before the editor exists and
  // still closes whichever editor is there when the scope ends, by return or by exception.
  std::unique_ptr<asf::AsfMetadataEditor>& editor;
  ~EditorRelease() {
    if (editor) editor->Close();
    editor.reset();
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
TWMATagFrame::TWMATagFrame(TWMATag* parent) : TagFrame(parent) {}

// Common last step of the setters. The stream is rewound because its old position belongs to the
// replaced value and might lie beyond the end of a shorter one.
bool TWMATagFrame::SetValue(std::vector<uint8_t> value, WMT_ATTR_DATATYPE format) {
  Bytes() = std::move(value);
  Stream.SetPosition(0);
  Format = format;
  return true;
}

// Strings come back without NULs and GUIDs in braces; the remaining formats go through
// GetAsInteger. Binary values and frames without a value have integer width 0 and so read as "0".
std::u16string TWMATagFrame::GetAsText() {
  AlreadyParsed = true;
  if (Format == WMT_TYPE_STRING) return StringValue(Bytes());
  if (Format == WMT_TYPE_GUID) {
    TGUID g;
    GetAsGUID(g);
    return g.ToText();
  }
  return text::FromInt(GetAsInteger());
}

// Stores the text with its terminator: "x" becomes 78 00 00 00. The bytes are complete before
// SetValue runs, so a failed allocation returns false and leaves the frame as it was.
bool TWMATagFrame::SetAsText(std::u16string_view value) {
  try {
    std::vector<uint8_t> v = text::ToUtf16LE(value);
    v.insert(v.end(), {0, 0});
    return SetValue(std::move(v), WMT_TYPE_STRING);
  } catch (...) {
    return false;
  }
}

// Reads names and values in turn. The list is emptied even when the frame is no string, and the
// result is true when at least one complete entry was found.
bool TWMATagFrame::GetAsList(std::vector<std::u16string>& list) {
  list.clear();
  if (Format != WMT_TYPE_STRING) return false;
  AlreadyParsed = true;
  // Entries end at the 2-byte unit 0D 0A (one UTF-16 unit, not a CR LF pair of characters).
  std::u16string s = text::FromUtf16LE(Bytes());
  constexpr char16_t kSeparator = 0x0A0D;
  size_t pos = 0;
  bool any = false;
  // Takes the text up to the next separator and steps over it. At the end of the value it yields
  // an empty string, so a last name without a value fails the test below and is dropped.
  auto next = [&](std::u16string& out) {
    size_t end = s.find(kSeparator, pos);
    if (end == std::u16string::npos) end = s.size();
    out = s.substr(pos, end - pos);
    pos = end < s.size() ? end + 1 : end;
  };
  while (pos < s.size()) {
    std::u16string name, value;
    next(name);
    next(value);
    // Trimming serves the test alone; the entry keeps its spaces. "Mix", separator, "Anna",
    // separator gives "Mix=Anna".
    if (!text::Trim(name).empty() && !text::Trim(value).empty()) {
      list.push_back(name + u"=" + value);
      any = true;
    }
  }
  return any;
}

// Writes the form GetAsList reads, with a separator after the last part too. An empty list gives
// an empty value, which a save skips.
bool TWMATagFrame::SetAsList(const std::vector<std::u16string>& list) {
  try {
    std::vector<uint8_t> v;
    for (const std::u16string& entry : list) {
      auto [name, value] = toolkit::SplitNameValue(entry);
      for (const std::u16string* part : {&name, &value}) {
        std::vector<uint8_t> bytes = text::ToUtf16LE(*part);
        v.insert(v.end(), bytes.begin(), bytes.end());
        // Added as raw bytes: converting the characters CR and LF to UTF-16LE would give 0D 00 0A
        // 00, which GetAsList does not split at.
        v.insert(v.end(), {0x0D, 0x0A});
      }
    }
    return SetValue(std::move(v), WMT_TYPE_STRING);
  } catch (...) {
    return false;
  }
}

// The length is capped at the bytes present, so a value shorter than its format is not read past
// its end. Formats without an integer width use no bytes and give 0.
int64_t TWMATagFrame::GetAsInteger() const {
  size_t width = IntegerWidth(Format);
  const std::vector<uint8_t>& v = Bytes();
  return int64_t(bytes::GetLE(v.data(), std::min(width, v.size())));
}

// The old value is dropped before the format is checked. With a format that is no integer the
// frame therefore ends empty with its previous Format, and a save skips it.
bool TWMATagFrame::SetAsInteger(int64_t value, WMT_ATTR_DATATYPE format) {
  Bytes().clear();
  Stream.SetPosition(0);
  size_t width = IntegerWidth(format);
  if (width == 0) return false;
  return SetValue(IntegerBytes(value, width), format);
}

// Takes the first 16 bytes and fills a shorter value up with zeros. Format is not looked at, so
// callers check it first when it matters.
bool TWMATagFrame::GetAsGUID(TGUID& value) const {
  uint8_t raw[16] = {};
  const std::vector<uint8_t>& v = Bytes();
  std::copy_n(v.begin(), std::min<size_t>(16, v.size()), raw);
  value = TGUID::FromBytes(raw);
  return true;
}

bool TWMATagFrame::SetAsGUID(const TGUID& value) {
  std::vector<uint8_t> v(16);
  value.ToBytes(v.data());
  return SetValue(std::move(v), WMT_TYPE_GUID);
}

bool TWMATagFrame::IsCoverArt() const { return Name == kPictureName; }

// Copies name, format and value but not the parent, so the frame stays in its own tag. A null
// source leaves the frame cleared and counts as success.
bool TWMATagFrame::Assign(const TWMATagFrame* frame) {
  try {
    Clear();
    if (!frame) return true;
    Name = frame->Name;
    Format = frame->Format;
    Bytes() = frame->Bytes();
    return true;
  } catch (...) {
    return false;
  }
}

// The parent destroys this object during the call, so nothing here may touch a member afterwards,
// and pointers to the frame become invalid.
void TWMATagFrame::Delete() {
  if (Parent) Parent->DeleteFrame(Index());
}

// ---------------------------------------------------------------------------------------------
TWMATag::TWMATag()
    : NormalizeRatingTo255(WMATagDefaults.NormalizeRatingTo255),
      PreserveFileDateTime(WMATagDefaults.PreserveFileDateTime) {
  // More frames than this still fit. Frames are held by unique_ptr, so a pointer to one stays
  // valid when the vector grows or its neighbours are deleted.
  Frames.reserve(256);
}

TWMATag::~TWMATag() {
  Clear();
  if (ppEditor) ppEditor->Close();
}

// Surrounds LoadTags with the state a later SaveToFile depends on. A missing file returns before
// LoadTags, where the clearing happens, so the frames already held are kept.
int TWMATag::LoadFromFile(const std::filesystem::path& fileName) {
  int result;
  try {
    Loaded = false;
    FileName = fileName;
    FFileSize = FileSizeOf(fileName);
    // Recorded before the load is tried, so that the check in SaveToFile knows the file even when
    // the load fails or throws.
    FLastLoadPath = Canonical(fileName);
    if (!Exists(fileName)) {
      result = kResultFileOrEditorMissing;
    } else {
      result = LoadTags(fileName);
      // LoadTags empties FileName through Clear, so it is set a second time.
      FileName = fileName;
    }
  } catch (...) {
    result = kResultFailure;
  }
  FLastLoadResult = result;
  return result;
}

int TWMATag::LoadTags(const std::filesystem::path& fileName) {
  EditorRelease release{ppEditor};
  Clear();
  if (!Exists(fileName)) return kResultFileOrEditorMissing;
  ppEditor = std::make_unique<asf::AsfMetadataEditor>();
  if (!ppEditor) return kResultNoEditor;
  // A file that cannot be parsed shows up at the attribute count below, as
  // kResultNoAttributeCount.
  ppEditor->Open(fileName);
  asf::AsfMetadataEditor* headerInfo = ppEditor.get();
  if (!headerInfo) return kResultNoHeaderInfo;
  uint16_t count = 0;
  if (asf::Failed(headerInfo->GetAttributeCountEx(0, &count))) return kResultNoAttributeCount;
  // A readable file without attributes returns kResultOK but leaves Loaded false.
  if (count > 0) Loaded = true;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t nameLength = 0, language = 0;
    uint32_t valueLength = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
    // First of two calls: null buffers ask for the lengths alone, so that name and value can be
    // sized before the second call fills them.
    if (asf::Failed(headerInfo->GetAttributeByIndexEx(0, i, nullptr, &nameLength, &type, &language, nullptr, &valueLength)))
      continue;
    std::u16string name(nameLength, u'\0');
    std::vector<uint8_t> value(valueLength);
    if (asf::Failed(headerInfo->GetAttributeByIndexEx(0, i, name.data(), &nameLength, &type, &language, value.data(),
                                                      &valueLength)))
      continue;
    // An attribute without value bytes gives no frame.
    if (valueLength == 0) continue;
    value.resize(valueLength);
    // Cuts the name at its first NUL, since a NUL left in it would defeat the name comparisons.
    // Without one, find gives npos and min keeps the full length.
    name.resize(std::min(name.find(u'\0'), name.size()));
    TWMATagFrame* frame = AddFrame(name);
    frame->Format = type;
    frame->Bytes() = std::move(value);
    // Stretches 0..99 to 0..255 and cuts the fraction: 99 becomes 255, 50 becomes 128. The save
    // applies the opposite scale, so the option should have the same value for both.
    if (NormalizeRatingTo255 && frame->Name == kRatingName && IntegerWidth(frame->Format) > 0)
      frame->SetAsInteger(int64_t(double(frame->GetAsInteger()) / 99.0 * 255.0), frame->Format);
  }
  char16_t codecName[kCodecTextLength] = {}, codecDescription[kCodecTextLength] = {};
  uint16_t nameLength = kCodecTextLength, descriptionLength = kCodecTextLength;
  // Asks about the first codec entry. On failure both texts stay empty, as Clear left them, and
  // the load still succeeds.
  if (!asf::Failed(headerInfo->GetCodecInfo(0, &nameLength, codecName, &descriptionLength, codecDescription, nullptr,
                                            nullptr, nullptr))) {
    FCodecInfo = codecName;
    FCodecDescription = codecDescription;
  }
  return kResultOK;
}

// Writes into an existing file and does not create one. After a failed load just the file that
// failed is refused; the frames may still go into another one.
int TWMATag::SaveToFile(const std::filesystem::path& fileName) {
  try {
    if (!Exists(fileName)) return kResultFileOrEditorMissing;
    // The frames of a failed load are not the file's attributes: writing them would delete the
    // rest of the file's attributes and pictures.
    if (FLastLoadResult != kResultOK && Canonical(fileName) == FLastLoadPath) return kResultFailure;
    return SaveThroughEditor(fileName);
  } catch (...) {
    return kResultFailure;
  }
}

int TWMATag::SaveThroughEditor(const std::filesystem::path& fileName) {
  EditorRelease release{ppEditor};
  ppEditor = std::make_unique<asf::AsfMetadataEditor>();
  if (!ppEditor) return kResultNoEditor;
  asf::AsfMetadataEditor* headerInfo = ppEditor.get();
  if (!headerInfo) return kResultNoHeaderInfo;
  // The editor writes the new file with the old modification time, so no restore is needed.
  headerInfo->SetKeepModificationTime(PreserveFileDateTime);
  headerInfo->Open(fileName);
  uint16_t count = 0;
  headerInfo->GetAttributeCountEx(0, &count);
  // Runs from the last index down, so the indices still to be deleted stay valid as the list
  // shrinks. The counter is an int because an unsigned one could not drop below 0 to end the loop.
  for (int i = int(count) - 1; i >= 0; --i) headerInfo->DeleteAttribute(0, uint16_t(i));

  for (const auto& frame : Frames) {
    // Left for the second loop, which puts the pictures behind the other attributes.
    if (frame->Name == kPictureName) continue;
    std::vector<uint8_t> value;
    if (frame->Format == WMT_TYPE_STRING) {
      // The stored terminator is not written: 78 00 00 00 goes out as 78 00. Text made of NULs
      // alone becomes empty and is skipped below.
      value = text::ToUtf16LE(StringValue(frame->Bytes()));
    } else if (NormalizeRatingTo255 && frame->Name == kRatingName && IntegerWidth(frame->Format) > 0) {
      // The scaled value goes into a copy, so the frame keeps 255 while the file gets 99, and a
      // second save does not scale it again.
      value = IntegerBytes(int64_t(double(frame->GetAsInteger()) / 255.0 * 99.0), IntegerWidth(frame->Format));
    } else {
      value = frame->Bytes();
    }
    // Depends on the order of the format constants: WMT_TYPE_UNKNOWN lies above WMT_TYPE_GUID,
    // which keeps frames without a value out of the file.
    if (value.empty() || frame->Format < WMT_TYPE_DWORD || frame->Format > WMT_TYPE_GUID) continue;
    uint16_t index;
    headerInfo->AddAttribute(0, frame->Name.c_str(), &index, frame->Format, 0, value.data(), uint32_t(value.size()));
  }
  for (size_t i = 0; i < Frames.size(); ++i) {
    TWMATagFrame& frame = *Frames[i];
    if (frame.Name != kPictureName) continue;
    // Rebuilds the record in the frame itself, so a save can change the bytes of a picture frame.
    ValidatePictureFrame(int(i));
    if (frame.Bytes().empty()) continue;
    uint16_t index;
    headerInfo->AddAttribute(0, frame.Name.c_str(), &index, WMT_TYPE_BINARY, 0, frame.Bytes().data(),
                             uint32_t(frame.Bytes().size()));
  }
  // The edits so far exist in the editor; this call writes them to the file and decides the
  // result.
  return asf::Failed(ppEditor->Flush()) ? kResultFailure : kResultOK;
}

// A new frame goes to the end, which lets AddCoverArtFrame take Count() - 1 as its index. Names
// are not checked for duplicates.
TWMATagFrame* TWMATag::AddFrame(std::u16string_view name) {
  try {
    toolkit::Append(Frames, this, name);
  } catch (...) {
  }
  return Frames.empty() ? nullptr : Frames.back().get();
}

int TWMATag::FrameExists(std::u16string_view name) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (text::EqualsIgnoringAsciiCase(Frames[i]->Name, name)) return int(i);
  return -1;
}

// Here "ümlaut" finds "ÜMLAUT", which FrameExists does not. With several matches the lowest index
// wins.
int TWMATag::FindUnicode(std::u16string_view name) const {
  std::u16string wanted = UnicodeUpper(name);
  for (size_t i = 0; i < Frames.size(); ++i)
    if (UnicodeUpper(Frames[i]->Name) == wanted) return int(i);
  return -1;
}

// Unlike GetAsText on the frame, this gives a GUID as "0", because formats other than string are
// read as integers. An absent name gives an empty text.
std::u16string TWMATag::ReadFrameByNameAsText(std::u16string_view name) {
  int i = FindUnicode(name);
  if (i < 0) return {};
  TWMATagFrame& frame = *Frames[i];
  return frame.Format == WMT_TYPE_STRING ? frame.GetAsText() : text::FromInt(frame.GetAsInteger());
}

// An absent name or a frame that is no string returns before GetAsList, so the caller's list keeps
// its contents.
bool TWMATag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  int i = FindUnicode(name);
  if (i < 0 || Frames[i]->Format != WMT_TYPE_STRING) return false;
  return Frames[i]->GetAsList(list);
}

// An absent attribute and a stored 0 look the same; the yes/no properties depend on this to report
// false for what the file lacks.
int64_t TWMATag::ReadAsInteger(std::u16string_view name) const {
  int i = FindUnicode(name);
  return i < 0 ? 0 : Frames[i]->GetAsInteger();
}

// Empty text deletes the first match and creates nothing. Otherwise the first match is reused with
// its stored spelling and becomes a string, whatever its format was.
void TWMATag::SetTextFrameText(std::u16string_view name, std::u16string_view value) {
  int i = FindUnicode(name);
  if (value.empty()) {
    if (i >= 0) DeleteFrame(i);
    return;
  }
  TWMATagFrame* frame = i >= 0 ? Frames[i].get() : AddFrame(name);
  if (frame) frame->SetAsText(value);
}

void TWMATag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  int i = FindUnicode(name);
  TWMATagFrame* frame = i >= 0 ? Frames[i].get() : AddFrame(name);
  if (frame) frame->SetAsList(list);
}

bool TWMATag::SetAsInteger(std::u16string_view name, int64_t value, WMT_ATTR_DATATYPE format) {
  int i = FindUnicode(name);
  TWMATagFrame* frame = i >= 0 ? Frames[i].get() : AddFrame(name);
  if (frame) frame->SetAsInteger(value, format);
  return true;
}

bool TWMATag::DeleteFrame(int index) { return toolkit::Delete(Frames, index); }

// With no match the index is -1, for which the deletion returns false.
bool TWMATag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FrameExists(name)); }

void TWMATag::DeleteAllFrames() { toolkit::DeleteAll(Frames); }

// Leaves FFileSize and the record of the last load alone: LoadFromFile sets the size before
// LoadTags calls this, and the check in SaveToFile has to outlive a clear.
void TWMATag::Clear() {
  DeleteAllFrames();
  FileName.clear();
  FCodecInfo.clear();
  FCodecDescription.clear();
  Loaded = false;
}

int TWMATag::CoverArtCount() const { return toolkit::CoverArtCount(Frames); }

int TWMATag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const { return toolkit::IndexOfCoverArt(Frames, coverArtIndex); }

void TWMATag::DeleteAllCoverArts() { toolkit::DeleteAllCoverArts(Frames); }

// Common gate of the picture getters: the index must be in range, the format binary and the record
// parsable. The name is not checked.
std::optional<asf::PictureRecord> TWMATag::ReadPicture(int index) const {
  if (index < 0 || index >= Count() || Frames[index]->Format != WMT_TYPE_BINARY) return std::nullopt;
  return asf::ParsePictureRecord(Frames[index]->Bytes(), false);
}

bool TWMATag::GetCoverArtFromFrame(int index, Stream* pictureStream, std::u16string& mimeType, uint8_t& pictureType,
                                   std::u16string& description) {
  mimeType.clear();
  description.clear();
  try {
    std::optional<asf::PictureRecord> r = ReadPicture(index);
    if (!r) return false;
    mimeType = r->mimeType;
    description = r->description;
    pictureType = r->type;
    TWMATagFrame& frame = *Frames[index];
    if (pictureStream) {
      // A picture of length 0 skips the write. The data goes in at the stream's current position,
      // and the stream is then rewound for the caller to read.
      if (r->dataLength > 0 && !pictureStream->WriteBuffer(frame.Bytes().data() + r->dataOffset, r->dataLength))
        return false;
      pictureStream->SetPosition(0);
    }
    frame.Stream.SetPosition(0);
    return true;
  } catch (...) {
    return false;
  }
}

bool TWMATag::GetCoverArtInfo(int index, std::u16string& mimeType, uint8_t& pictureType, std::u16string& description,
                              uint32_t& coverArtSize) {
  mimeType.clear();
  description.clear();
  std::optional<asf::PictureRecord> r = ReadPicture(index);
  if (!r) return false;
  mimeType = r->mimeType;
  description = r->description;
  pictureType = r->type;
  coverArtSize = r->dataLength;
  return true;
}

bool TWMATag::GetCoverArtInfoPointer(int index, uint8_t& pictureType, const uint8_t*& data, int& dataSize,
                                     const uint8_t*& description, const uint8_t*& mimeType) {
  std::optional<asf::PictureRecord> r = ReadPicture(index);
  if (!r) return false;
  const uint8_t* base = Frames[index]->Bytes().data();
  pictureType = r->type;
  mimeType = base + asf::kPictureRecordHead;
  description = base + r->descriptionOffset;
  data = base + r->dataOffset;
  dataSize = int(r->dataLength);
  return true;
}

// If the record cannot be built, the frame just added is removed again, so no empty picture frame
// stays behind.
int TWMATag::AddCoverArtFrame(Stream* pictureStream, std::u16string_view mimeType, uint8_t pictureType,
                              std::u16string_view description) {
  if (!AddFrame(kPictureName)) return -1;
  int index = Count() - 1;
  if (SetCoverArtFrame(index, pictureStream, mimeType, pictureType, description)) return index;
  DeleteFrame(index);
  return -1;
}

bool TWMATag::SetCoverArtFrame(int index, Stream* pictureStream, std::u16string_view mimeType, uint8_t pictureType,
                               std::u16string_view description) {
  if (index < 0 || index >= Count()) return false;
  try {
    std::vector<uint8_t> picture;
    if (pictureStream) {
      int64_t size = pictureStream->Size();
      // The record keeps the picture length in 32 bits, so a larger stream is refused. Reading
      // starts at 0 wherever the caller left the stream.
      if (size < 0 || size > int64_t(UINT32_MAX) || !pictureStream->SetPosition(0)) return false;
      picture.resize(size_t(size));
      if (!pictureStream->ReadBuffer(picture.data(), picture.size())) return false;
    }
    // The frame is first touched here, after the picture has been read completely, so a read error
    // leaves its old value in place.
    TWMATagFrame& frame = *Frames[index];
    frame.Bytes() = asf::BuildPictureRecord(pictureType, mimeType, description, picture);
    frame.Stream.SetPosition(0);
    frame.Format = WMT_TYPE_BINARY;
    return true;
  } catch (...) {
    return false;
  }
}

// Parses the record and builds it again from the parsed fields, which drops bytes that belong to
// none of them. A record that cannot be parsed stays as it is and gives false.
bool TWMATag::ValidatePictureFrame(int index) {
  if (index < 0 || index >= Count()) return false;
  try {
    TWMATagFrame& frame = *Frames[index];
    std::optional<asf::PictureRecord> r = asf::ParsePictureRecord(frame.Bytes(), false);
    if (!r) return false;
    // A copy is needed because the assignment below replaces the buffer these bytes lie in.
    std::vector<uint8_t> data(frame.Bytes().begin() + r->dataOffset, frame.Bytes().begin() + r->dataOffset + r->dataLength);
    frame.Bytes() = asf::BuildPictureRecord(r->type, r->mimeType, r->description, data);
    frame.Stream.SetPosition(0);
    return true;
  } catch (...) {
    return false;
  }
}

// Takes over the file name, the Loaded flag and copies of the frames. The codec texts end empty,
// while the file size and the options keep this object's values.
bool TWMATag::Assign(const TWMATag* source) {
  Clear();
  if (!source) return true;
  FileName = source->FileName;
  Loaded = source->Loaded;
  for (const auto& frame : source->Frames) {
    TWMATagFrame* copy = AddFrame(frame->Name);
    if (copy) copy->Assign(frame.get());
  }
  return true;
}

// Summed in 64 bits and capped at INT32_MAX. A QWORD named "Duration" counts 8 value bytes + 16
// name bytes + 7 = 31.
int TWMATag::CalculateTagSize() const {
  int64_t size = 0;
  for (const auto& frame : Frames) size += int64_t(frame->Bytes().size()) + 2 * int64_t(frame->Name.size()) + 7;
  return int(std::min<int64_t>(size, INT32_MAX));
}

int TWMATag::GetAttribIndex(std::u16string_view attrib) {
  if (!ppEditor) return -1;
  std::u16string name(attrib);
  uint16_t indices[1] = {}, count = 1;
  int32_t result = ppEditor->GetAttributeIndices(0xFFFF, name.c_str(), nullptr, indices, &count);
  // One slot is enough because the first index is wanted; a too small buffer just means that there
  // are more matches.
  if (count == 0 || (asf::Failed(result) && result != asf::kBufferTooSmall)) return -1;
  return indices[0];
}

void TWMATag::ReSetAlreadyParsedState() { toolkit::ResetAlreadyParsed(Frames); }

// ASF counts durations in units of 100 ns, 10000 to the millisecond. The rest is cut: 123456789
// gives 12345.
int64_t TWMATag::Duration() const { return ReadAsInteger(u"Duration") / 10000; }

int TWMATag::BitRate() const {
  // Halves round to even.
  uint64_t v = uint64_t(ReadAsInteger(u"Bitrate"));
  // 64500 gives q = 64 with r = 500 and stays at the even 64; 65500 raises the odd 65 to 66.
  uint64_t q = v / 1000, r = v % 1000;
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return int(q);
}

}  // namespace vocamo::wma
