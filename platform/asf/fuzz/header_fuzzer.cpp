/*
 * Runs one input through the header code in two ways. First it is parsed from memory, serialised
 * and parsed again; then the editor opens it as a file, reads its attributes, deletes them and
 * adds one. Rejected input is a normal outcome, while the traps mark results that must not occur
 * after an earlier success.
 */
#include "memfd_path.h"
#include "vocamo/asf.h"

using namespace vocamo::asf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t result;
  if (std::unique_ptr<AsfHeader> header = AsfHeader::Parse(data, size, int64_t(size), result)) {
    // The size passed is that of the bytes appended below, so the File Size written matches the
    // rebuilt buffer.
    std::vector<uint8_t> bytes = header->Serialize(int64_t(size) - header->OriginalSize());
    // What was written must read again.
    bytes.insert(bytes.end(), data + header->OriginalSize(), data + size);
    if (!AsfHeader::Parse(bytes.data(), bytes.size(), int64_t(bytes.size()), result)) __builtin_trap();
  }

  AsfMetadataEditor editor;
  if (Failed(editor.Open(vocamo::fuzz::MemoryFile(data, size)))) return 0;
  uint16_t count = 0;
  if (Failed(editor.GetAttributeCountEx(0, &count))) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t nameLength = 0, language = 0;
    uint32_t valueLength = 0;
    WMT_ATTR_DATATYPE type;
    if (Failed(editor.GetAttributeByIndexEx(0, i, nullptr, &nameLength, &type, &language, nullptr, &valueLength))) continue;
    std::u16string name(nameLength, u'\0');
    std::vector<uint8_t> value(valueLength);
    // The buffers have the lengths just reported, so a failure here means that the two calls
    // disagree.
    if (Failed(editor.GetAttributeByIndexEx(0, i, name.data(), &nameLength, &type, &language, value.data(), &valueLength)))
      __builtin_trap();
    ParsePictureRecord(value, true);
  }
  char16_t name[128], description[128];
  uint16_t nameLength = 128, descriptionLength = 128;
  editor.GetCodecInfo(0, &nameLength, name, &descriptionLength, description, nullptr, nullptr, nullptr);
  // Going backwards keeps the remaining indices valid; the derived attributes at the front just
  // answer kReadOnly.
  for (int i = int(count) - 1; i >= 0; --i) editor.DeleteAttribute(0, uint16_t(i));
  const uint8_t text[] = {'x', 0};
  uint16_t index;
  editor.AddAttribute(0, u"Title", &index, WMT_TYPE_STRING, 0, text, 2);
  editor.Header()->Serialize(1);
  return 0;
}
