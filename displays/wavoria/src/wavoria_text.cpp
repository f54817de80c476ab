/*
 * Turns a floating-point number into text in general, exponent, fixed, number or currency style,
 * with the separators the caller supplies. FloatToStrF picks how many significant digits the style
 * needs, ToDecimal rounds the magnitude to them, and Fixed or Exponent lays the digits out. The
 * sign is kept apart until the end, so the helpers work on magnitudes. There is no shared state.
 */
#include "vocamo/wavoria_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vocamo::wavoria {

namespace {

// |value| as 0.d1 d2 d3 ... x 10^exponent, rounded to `count` significant digits with a tie
// going up (away from zero).
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal ToDecimal(double magnitude, int count) {
  Decimal d;
  // Zero has no leading digit to scale by, so it gets plain zeros and exponent 1, which Exponent
  // prints as E+0.
  if (magnitude == 0) {
    d.digits = std::string(size_t(std::max(count, 1)), '0');
    d.exponent = 1;
    return d;
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.16e", magnitude);
  std::string all;
  // Digits are picked out one by one, so it does not matter which decimal mark the C locale makes
  // snprintf write.
  for (const char* p = buffer; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') all += *p;
  // One is added because printf puts the first digit before the point and Decimal puts it after:
  // 123 is 1.23e+02 and becomes 0.123 x 10^3.
  d.exponent = std::atoi(std::strchr(buffer, 'e') + 1) + 1;
  if (count <= 0) {
    // Nothing kept: rounds to one unit at the first place dropped, or to zero.
    const bool up = count == 0 && all[0] >= '5';
    d.digits = up ? "1" : "0";
    // 0.006 with two decimals keeps no digit; the 6 rounds up to a single 1 one place higher,
    // which gives 0.01.
    d.exponent = up ? d.exponent + 1 : 1;
    return d;
  }
  if (size_t(count) < all.size()) {
    const bool up = all[size_t(count)] >= '5';
    all.resize(size_t(count));
    if (up) {
      // The carry runs left through the nines. For 9.99 at two digits no digit is left to raise,
      // so 00 becomes 10 and the exponent grows from 1 to 2, giving 10.
      int i = count - 1;
      while (i >= 0 && all[size_t(i)] == '9') all[size_t(i--)] = '0';
      if (i < 0) {
        all.insert(all.begin(), '1');
        all.pop_back();
        ++d.exponent;
      } else {
        ++all[size_t(i)];
      }
    }
  } else {
    all.resize(size_t(count), '0');
  }
  d.digits = all;
  return d;
}

std::string Exponent(const Decimal& d, int digits, bool trimZeros, const TNumberSeparators& s) {
  std::string mantissa = d.digits;
  if (trimZeros) {
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  }
  std::string text(1, mantissa[0]);
  if (mantissa.size() > 1) text += s.decimal + mantissa.substr(1);
  const int e = d.digits.find_first_not_of('0') == std::string::npos ? 0 : d.exponent - 1;
  std::string exp = std::to_string(std::abs(e));
  if (int(exp.size()) < digits) exp.insert(0, size_t(digits) - exp.size(), '0');
  return text + "E" + (e < 0 ? "-" : "+") + exp;
}

// Integer part and `decimals` decimals of a decimal already rounded to the places wanted.
std::string Fixed(const Decimal& d, int decimals, bool thousands, const TNumberSeparators& s) {
  std::string integer, fraction;
  for (int place = std::max(d.exponent, 1) - 1; place >= -decimals; --place) {
    // The digit of 10^place.
    const int index = d.exponent - 1 - place;
    const char c = index >= 0 && size_t(index) < d.digits.size() ? d.digits[size_t(index)] : '0';
    (place >= 0 ? integer : fraction) += c;
  }
  if (thousands) {
    // Works from the right, so inserting a separator does not shift the places still to come:
    // 1234567 is split before 567 and then before 234.
    for (int i = int(integer.size()) - 3; i > 0; i -= 3) integer.insert(size_t(i), s.thousands);
  }
  return fraction.empty() ? integer : integer + s.decimal + fraction;
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TNumberSeparators& s) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::clamp(precision, 1, 17);
  const double magnitude = std::fabs(value);
  std::string text;
  switch (format) {
    case ffGeneral: {
      const Decimal d = ToDecimal(magnitude, precision);
      if (magnitude == 0) {
        text = "0";
      } else if (d.exponent <= precision && magnitude >= 0.00001) {
        std::string digitsText = d.digits;
        while (!digitsText.empty() && digitsText.back() == '0') digitsText.pop_back();
        // 1234.5 has the digits 12345 and exponent 4, so one decimal is left; 100000 has a single
        // digit left and needs none.
        const int decimals = std::max(0, int(digitsText.size()) - d.exponent);
        text = Fixed(d, decimals, false, s);
      } else {
        text = Exponent(d, std::clamp(digits, 0, 4), true, s);
      }
      break;
    }
    case ffExponent:
      text = Exponent(ToDecimal(magnitude, precision), std::clamp(digits, 0, 4), false, s);
      break;
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      const int decimals = std::clamp(digits, 0, 18);
      const Decimal whole = ToDecimal(magnitude, 17);
      // Too many integer digits for the precision: 123456 at precision 3 becomes 1.23E+5.
      if (magnitude != 0 && whole.exponent > precision) {
        text = Exponent(ToDecimal(magnitude, precision), 0, false, s);
        break;
      }
      // Integer digits plus decimals, limited by the precision. For small values this can be zero
      // or negative, which ToDecimal handles.
      const int places = magnitude == 0 ? 1 : std::min(precision, whole.exponent + decimals);
      text = Fixed(ToDecimal(magnitude, places), decimals, format != ffFixed, s);
      break;
    }
  }
  // Judged on the finished text, so -0.001 with two decimals gives 0.00 without a minus sign.
  const bool allZero = text.find_first_of("123456789") == std::string::npos;
  return value < 0 && !allZero ? "-" + text : text;
}

}  // namespace vocamo::wavoria
