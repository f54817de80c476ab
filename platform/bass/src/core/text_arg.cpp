/*
 * Turns a text argument into UTF-8, or into a path built from that. UTF-16 input is checked for
 * broken surrogate pairs before it is converted, while narrow input is copied byte for byte.
 */
#include "core/text_arg.h"

#include <string_view>

#include "vocamo/text.h"

namespace vocamo::bass {

bool ArgToUtf8(const void* text, bool unicode, std::string& out) {
  if (!text) return false;
  if (!unicode) {
    out = static_cast<const char*>(text);
    return true;
  }
  std::u16string_view wide(static_cast<const char16_t*>(text));
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // D83D followed by DE00 passes as one pair and the increment skips its second half; D83D at
      // the end of the text fails.
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  out = text::ToUtf8(wide);
  return true;
}

bool ArgToPath(const void* text, bool unicode, std::filesystem::path& out) {
  std::string utf8;
  if (!ArgToUtf8(text, unicode, utf8) || utf8.empty()) return false;
  out = std::filesystem::path(utf8);
  return true;
}

}  // namespace vocamo::bass
