// The ID3v2 tag model: frame lists, frames, chapter frames and the tag object's lifecycle.
#include <algorithm>

#include "vocamo/id3v2.h"

namespace vocamo::id3 {

// Builds and copies the tree of frames that makes up a tag. A list owns its frames, and AddFrame
// picks the class of each new frame from its identifier, so chapter and table-of-contents frames
// bring a nested list of their own. The tag is itself the outermost list and passes itself down as
// Root, which is how nested code reaches the tag's settings. Copying runs from the tag's Assign
// through AssignFrames to each frame's Assign, which recurses into nested lists. Indices and frame
// pointers are short-lived: deleting a frame destroys it and shifts the ones behind it.
static const TFrameID kAPIC{'A', 'P', 'I', 'C'};
static const TFrameID kCHAP{'C', 'H', 'A', 'P'};
static const TFrameID kCTOC{'C', 'T', 'O', 'C'};

// --- TID3v2Frames ---

TID3v2Frames::TID3v2Frames(TID3v2Tag* root) : Root(root) {}
TID3v2Frames::~TID3v2Frames() = default;

// Out-of-range indices, including the -1 of a failed search, give nullptr. The pointer stays owned
// by the list and dangles once the frame is deleted or the list cleared.
TID3v2Frame* TID3v2Frames::Frame(int64_t index) const {
  if (index < 0 || index >= FrameCount()) return nullptr;
  return Frames[size_t(index)].get();
}

void TID3v2Frames::Clear() { Frames.clear(); }

// The class of a frame is fixed here by its identifier; writing another ID into the frame later
// does not turn a plain frame into a chapter frame. Duplicates are allowed, and the new frame goes
// to the end, so the result is the last index.
int TID3v2Frames::AddFrame(const TFrameID& frameID) {
  std::unique_ptr<TID3v2Frame> frame;
  if (frameID == kCHAP)
    frame = std::make_unique<TID3v2FrameCHAP>(this);
  else if (frameID == kCTOC)
    frame = std::make_unique<TID3v2FrameCTOC>(this);
  else
    frame = std::make_unique<TID3v2Frame>(this);
  frame->ID = frameID;
  Frames.push_back(std::move(frame));
  return int(Frames.size() - 1);
}

int TID3v2Frames::AddFrame(std::u16string_view frameID) { return AddFrame(StringToFrameID(frameID)); }

TID3v2Frame* TID3v2Frames::AddFrameEx(std::u16string_view frameID) { return Frame(AddFrame(frameID)); }

// The source has to be a different list, because this one is emptied before the source is read.
void TID3v2Frames::AssignFrames(const TID3v2Frames& source) {
  Clear();
  // Creating each frame from the source's ID gives it the matching class, which Assign needs to
  // copy nested frames and chapter fields.
  for (const auto& frame : source.Frames) Frame(AddFrame(frame->ID))->Assign(frame.get());
}

// Destroys the frame and moves every later frame down by one, so indices kept by a caller have to
// be looked up again.
bool TID3v2Frames::DeleteFrame(int frameIndex) {
  if (frameIndex < 0 || frameIndex >= FrameCount()) return false;
  Frames.erase(Frames.begin() + frameIndex);
  return true;
}

// Removes only the first match. When there is none, FrameExists returns -1 and the range check
// turns that into false.
bool TID3v2Frames::DeleteFrame(const TFrameID& frameID) { return DeleteFrame(FrameExists(frameID)); }
bool TID3v2Frames::DeleteFrame(std::u16string_view frameID) { return DeleteFrame(StringToFrameID(frameID)); }

int TID3v2Frames::FrameExists(const TFrameID& frameID) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->ID == frameID) return int(i);
  return -1;
}

int TID3v2Frames::FrameExists(std::u16string_view frameID) const { return FrameExists(FourCharsToFrameID(frameID)); }

int TID3v2Frames::FrameTypeCount(const TFrameID& frameID) const {
  return int(std::count_if(Frames.begin(), Frames.end(), [&](const auto& f) { return f->ID == frameID; }));
}

int TID3v2Frames::FrameTypeCount(std::u16string_view frameID) const {
  return FrameTypeCount(FourCharsToFrameID(frameID));
}

// Counts this list alone; pictures nested in chapter frames are not included.
int TID3v2Frames::CoverArtCount() const { return FrameTypeCount(kAPIC); }

// Walks backwards because a deletion shifts only the frames behind it. With pictures at 0 and 1, a
// forward walk would delete 0, move the second picture to 0 and then look at 1.
void TID3v2Frames::DeleteAllCoverArts() {
  for (int i = int(Frames.size()) - 1; i >= 0; --i)
    if (Frames[size_t(i)]->ID == kAPIC) DeleteFrame(i);
}

// Reuses the first frame with this identifier and appends one only if none exists. The setters
// that take an identifier go through here, so setting a value twice does not create a second
// frame.
int TID3v2Frames::FindOrAddFrame(std::u16string_view frameID) {
  int index = FrameExists(StringToFrameID(frameID));
  return index >= 0 ? index : AddFrame(frameID);
}

// Works depth first: the nested list is finished before SetData runs on the chapter that holds it,
// so inner chapters are handled before outer ones.
void TID3v2Frames::SetAllFrameDataStreams() {
  for (auto& frame : Frames) {
    if (auto* chapter = dynamic_cast<TID3v2FrameWithSubFrames*>(frame.get())) {
      chapter->SubFrames.SetAllFrameDataStreams();
      chapter->SetData();
    }
  }
}

// Returns a copy. An invalid index and an empty body both give an empty vector.
std::vector<uint8_t> TID3v2Frames::GetBytes(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return {};
  return frame->Body();
}

// --- TID3v2Frame ---

TID3v2Frame::TID3v2Frame(TID3v2Frames* parent) : Parent(parent) {}
TID3v2Frame::~TID3v2Frame() = default;

// Searches the parent by object address, since a stored position would go stale after a deletion.
// A frame without a parent, or not in its parent's list, gives -1.
int TID3v2Frame::Index() const {
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Frames.size(); ++i)
    if (Parent->Frames[i].get() == this) return int(i);
  return -1;
}

void TID3v2Frame::Clear() {
  ClearFrameID(ID);
  Size = 0;
  Flags = 0;
  TagAlterPreservation = FileAlterPreservation = ReadOnly = Compressed = false;
  Encrypted = GroupingIdentity = Unsynchronised = DataLengthIndicator = false;
  FWasUnsynchronised = false;
  GroupIdentifier = EncryptionMethod = 0;
  Body().clear();
  Stream.Seek(0, SeekOrigin::Begin);
}

// This frame is wiped before the source is examined, so a null source leaves it empty and returns
// false, and the source must not be this same frame. Parent is left alone, because it belongs to
// the list that owns this frame.
bool TID3v2Frame::Assign(const TID3v2Frame* source) {
  Clear();
  if (!source) return false;
  ID = source->ID;
  Size = source->Size;
  Flags = source->Flags;
  TagAlterPreservation = source->TagAlterPreservation;
  FileAlterPreservation = source->FileAlterPreservation;
  ReadOnly = source->ReadOnly;
  Compressed = source->Compressed;
  Encrypted = source->Encrypted;
  GroupingIdentity = source->GroupingIdentity;
  Unsynchronised = source->Unsynchronised;
  DataLengthIndicator = source->DataLengthIndicator;
  GroupIdentifier = source->GroupIdentifier;
  EncryptionMethod = source->EncryptionMethod;
  DataLengthIndicatorValue = source->DataLengthIndicatorValue;
  FWasUnsynchronised = source->FWasUnsynchronised;
  Body() = source->Body();
  Stream.Seek(0, SeekOrigin::Begin);
  // Nested frames and chapter fields are copied only if both sides are chapter-type frames; for
  // other pairs a cast gives null and the common fields are all that is taken.
  auto* mine = dynamic_cast<TID3v2FrameWithSubFrames*>(this);
  auto* theirs = dynamic_cast<const TID3v2FrameWithSubFrames*>(source);
  if (mine && theirs) {
    mine->SubFrames.AssignFrames(theirs->SubFrames);
    mine->AssignFields(*theirs);
  }
  return true;
}

// Destroys this very object when it is found in its parent, so nothing may use the frame after the
// call.
void TID3v2Frame::Delete() {
  if (Parent) Parent->DeleteFrame(Index());
}

// Prepares for new plain content: the flags and length value describing how the old bytes were
// stored no longer apply. The identifier, preservation flags and grouping are kept.
void TID3v2Frame::BeginNewBody() {
  Compressed = Encrypted = DataLengthIndicator = Unsynchronised = false;
  DataLengthIndicatorValue = 0;
  Body().clear();
  Stream.Seek(0, SeekOrigin::Begin);
}

// --- Chapter frames ---

TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames(TID3v2Frames* parent)
    : TID3v2Frame(parent), SubFrames(parent ? parent->Root : nullptr) {}
TID3v2FrameWithSubFrames::~TID3v2FrameWithSubFrames() = default;

// Called by Assign through the base class, so the source may be the other chapter type; then the
// cast fails and the fields stay as they are.
void TID3v2FrameCHAP::AssignFields(const TID3v2FrameWithSubFrames& source) {
  if (auto* s = dynamic_cast<const TID3v2FrameCHAP*>(&source)) {
    ElementID = s->ElementID;
    StartTime = s->StartTime;
    EndTime = s->EndTime;
    StartOffset = s->StartOffset;
    EndOffset = s->EndOffset;
  }
}

void TID3v2FrameCTOC::AssignFields(const TID3v2FrameWithSubFrames& source) {
  if (auto* s = dynamic_cast<const TID3v2FrameCTOC*>(&source)) {
    ElementID = s->ElementID;
    CTOCFlags = s->CTOCFlags;
    ChildElementIDs = s->ChildElementIDs;
  }
}

// Replaces the whole flag byte: top level is bit 1 and ordered is bit 0, so (true, false) gives 2
// and (true, true) gives 3.
void TID3v2FrameCTOC::SetFlagBits(bool topLevelBit, bool orderedBit) {
  CTOCFlags = uint8_t((topLevelBit ? 2 : 0) | (orderedBit ? 1 : 0));
}

// Appends without looking for duplicates, so an element can be listed twice; DeleteChapter removes
// all equal entries at once.
bool TID3v2FrameCTOC::AddChapter(std::u16string_view elementID) {
  ChildElementIDs.emplace_back(elementID);
  return true;
}

bool TID3v2FrameCTOC::DeleteChapter(std::u16string_view elementID) {
  size_t before = ChildElementIDs.size();
  std::erase_if(ChildElementIDs, [&](const std::u16string& s) { return s == elementID; });
  return ChildElementIDs.size() != before;
}

// --- TID3v2Tag ---

std::function<bool(const std::filesystem::path&)> TID3v2Tag::ExclusiveAccessProbe =
    [](const std::filesystem::path&) { return true; };

// Tags copy these values when they are constructed, so a change here affects tags created later
// and not existing ones.
TID3v2Defaults ID3v2Defaults;

// Passing this to the base makes the tag the Root of its own list, and the settings are taken from
// the global defaults before Clear sets up the rest.
TID3v2Tag::TID3v2Tag()
    : TID3v2Frames(this),
      ParseAudioAttributes(ID3v2Defaults.ParseAudioAttributes),
      BeginningSearchLength(ID3v2Defaults.BeginningSearchLength),
      MPEGSearchLength(ID3v2Defaults.MPEGSearchLength),
      AutoRemoveUnsynchronisation(ID3v2Defaults.AutoRemoveUnsynchronisation),
      UseTLENForPlaytime(ID3v2Defaults.UseTLENForPlaytime),
      ParseCoverArts(ID3v2Defaults.ParseCoverArts),
      TrimText(ID3v2Defaults.TrimText),
      APICTextEncodingToWrite(ID3v2Defaults.APICTextEncodingToWrite),
      PreserveFileDateTime(ID3v2Defaults.PreserveFileDateTime) {
  // This call also creates the two extended header objects, which Assign dereferences without a
  // check.
  Clear();
}
TID3v2Tag::~TID3v2Tag() = default;

// Forgets the parsed content but keeps the reading and writing settings, so one tag object can
// load several files with the same configuration.
void TID3v2Tag::Clear() {
  TID3v2Frames::Clear();
  SourceFileName.clear();
  Loaded = false;
  // An empty tag starts out as ID3v2.3.
  MajorVersion = 3;
  MinorVersion = 0;
  Flags = 0;
  Unsynchronised = FWasUnsynchronised = Compressed = ExtendedHeader = Experimental = false;
  Size = FCodedSize = PaddingSize = 0;
  PaddingToWrite = 4096;
  FPosition = 0;
  ExtendedHeader3 = std::make_unique<TID3v2ExtendedHeader3>();
  ExtendedHeader4 = std::make_unique<TID3v2ExtendedHeader4>();
  FSourceFileType = sftUnknown;
  FError = false;
  APEv2TagSize = 0;
  MPEGInfo = TMPEGHeader();
  WAVInfo = TWaveFmt();
  AIFFInfo = TAIFFInformation();
  DSFInfo.Clear();
  DFFInfo.ResetData();
  FSampleCount = 0;
  FPlayTime = 0;
  FBitRate = 0;
  FID3v1Size = 0;
}

void TID3v2Tag::Assign(const TID3v2Tag& source) {
  // Without this test, Clear would wipe the source before it is copied.
  if (&source == this) return;
  Clear();
  SourceFileName = source.SourceFileName;
  Loaded = source.Loaded;
  MajorVersion = source.MajorVersion;
  MinorVersion = source.MinorVersion;
  Flags = source.Flags;
  Unsynchronised = source.Unsynchronised;
  Compressed = source.Compressed;
  ExtendedHeader = source.ExtendedHeader;
  Experimental = source.Experimental;
  FooterPresent = source.FooterPresent;
  Size = source.Size;
  FCodedSize = source.FCodedSize;
  FPosition = source.FPosition;
  PaddingSize = source.PaddingSize;
  PaddingToWrite = source.PaddingToWrite;
  FSourceFileType = source.FSourceFileType;
  FFileSize = source.FFileSize;
  FWasUnsynchronised = source.FWasUnsynchronised;
  FError = source.FError;
  APEv2TagSize = source.APEv2TagSize;
  MPEGInfo = source.MPEGInfo;
  WAVInfo = source.WAVInfo;
  AIFFInfo = source.AIFFInfo;
  DSFInfo.Assign(source.DSFInfo);
  DFFInfo = source.DFFInfo;
  FSampleCount = source.FSampleCount;
  FPlayTime = source.FPlayTime;
  FBitRate = source.FBitRate;
  FID3v1Size = source.FID3v1Size;
  *ExtendedHeader3 = TID3v2ExtendedHeader3();
  ExtendedHeader3->Size = source.ExtendedHeader3->Size;
  ExtendedHeader3->CodedSize = source.ExtendedHeader3->CodedSize;
  ExtendedHeader3->Flags = source.ExtendedHeader3->Flags;
  ExtendedHeader3->CRCPresent = source.ExtendedHeader3->CRCPresent;
  ExtendedHeader3->Data.Bytes() = source.ExtendedHeader3->Data.Bytes();
  *ExtendedHeader4 = *source.ExtendedHeader4;
  // The settings travel with the content here, unlike in Clear, which leaves them untouched.
  ParseAudioAttributes = source.ParseAudioAttributes;
  BeginningSearchLength = source.BeginningSearchLength;
  MPEGSearchLength = source.MPEGSearchLength;
  AutoRemoveUnsynchronisation = source.AutoRemoveUnsynchronisation;
  UseTLENForPlaytime = source.UseTLENForPlaytime;
  ParseCoverArts = source.ParseCoverArts;
  TrimText = source.TrimText;
  APICTextEncodingToWrite = source.APICTextEncodingToWrite;
  PreserveFileDateTime = source.PreserveFileDateTime;
  // The frames are rebuilt rather than shared, so the copies have this tag as their Root.
  AssignFrames(source);
}

// Resets the tag's own list only; frames nested in chapters keep their state.
void TID3v2Tag::ReSetAlreadyParsedState() {
  for (auto& frame : Frames) frame->AlreadyParsed = false;
}

// Reads every picture and writes it back, so its description ends up in the encoding that
// APICTextEncodingToWrite now asks for. The result tells whether a picture frame was met, even if
// one could not be read and was left as it was.
bool TID3v2Tag::RewriteCoverArts() {
  bool met = false;
  for (int i = int(Frames.size()) - 1; i >= 0; --i) {
    if (Frames[size_t(i)]->ID != kAPIC) continue;
    met = true;
    MemoryStream picture;
    std::u16string mime, description;
    int type = 0;
    // The picture goes to a separate stream first, because the setter rebuilds the body it came
    // from.
    if (GetUnicodeCoverPictureStream(i, picture, mime, description, type)) {
      picture.Seek(0, SeekOrigin::Begin);
      SetUnicodeCoverPictureFromStream(i, description, picture, mime, type);
    }
  }
  return met;
}

}  // namespace vocamo::id3
