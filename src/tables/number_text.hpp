// Numbers as the tables write them: the shortest text that reads back to the
// same value, and NA where the value is undefined, so that R and pandas load
// every numeric column as numbers with the undefined ones missing.
#pragma once

namespace zelvora {

// Longest text of one number: a sign, 17 significant digits, the point and a
// three-digit exponent with its sign.
inline constexpr int NUMBER_TEXT_MAX = 32;

// The text marking an undefined value; both R and pandas read it as missing.
inline constexpr char UNDEFINED_TEXT[] = "NA";

// Writes the text of value to out (at least NUMBER_TEXT_MAX characters, no terminator) and
// returns its length: the shortest that reads back to the same double, or NA when value is
// not a finite number.
int numberText(char* out, double value);

// The same for a single-precision value (a permutation point, a threshold): the shortest text
// that reads back to the same float, so 0.084589f is "0.084589", not its double's 17 digits.
int numberText(char* out, float value);

int numberText(char* out, int value);

} // namespace zelvora
