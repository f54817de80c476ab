/*
 * Parsing helpers for the encoders' option texts: one cuts at spaces and tabs, the other reads
 * bounded decimal numbers.
 */
#include "encoders/kinds.h"

namespace vocamo::bass {

std::vector<std::u16string> SplitOptions(const std::u16string& options) {
  std::vector<std::u16string> tokens;
  std::u16string token;
  for (char16_t c : options) {
    if (c == u' ' || c == u'\t') {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  return tokens;
}

bool ParseNumber(const std::u16string& text, long limit, long& value) {
  // Nine digits at most keep the value within a 32-bit long.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  // Zero passes, so callers with a higher minimum test it themselves.
  return value >= 0 && value <= limit;
}

}  // namespace vocamo::bass
