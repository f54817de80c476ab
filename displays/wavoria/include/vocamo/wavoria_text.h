// Float-to-text as the display's axes format their values: general, exponent, fixed and number
// notation with a precision (significant digits) and a digit count, decimal ties rounded away
// from zero, with the separators the caller gives (the user's locale in the display).
#pragma once

#include <string>

#include "vocamo/wavoria_model.h"

namespace vocamo::wavoria {

struct TNumberSeparators {
  std::string decimal = ".";
  std::string thousands = ",";
};

// ffGeneral: the shortest text of at most `precision` significant digits, fixed while the
// integer digits fit the precision and |value| >= 0.00001, else d.ddE+dd with at least `digits`
// exponent digits. ffExponent: `precision` significant digits, exponent as before. ffFixed and
// ffNumber (with thousands separators): `digits` decimals, exponent notation when the integer
// digits exceed the precision. ffCurrency is written as ffNumber (no currency sign).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TNumberSeparators& separators = {});

}  // namespace vocamo::wavoria
