// The text of one value in the result files, written and read without the
// formatted I/O of the C library, yet character for character and bit for bit
// what it gives: " %10.6f" of printable(value) out, "%f" back in.
#pragma once

namespace zelvora {

// The longest field: a blank, a sign, the 309 integer digits of the largest double,
// the point and six decimals.
inline constexpr int RESULT_FIELD_MAX = 320;

// Writes the characters of printf(" %10.6f", printable(value)) to out, which holds at
// least RESULT_FIELD_MAX characters (no terminator); returns how many were written.
int formatResultValue(char* out, double value);

// The float that strtof (and so fscanf "%f") gives for the whole word text[0..length-1];
// false when the word is not a number as a whole.
bool parseResultValue(const char* text, int length, float& value);

// What formatResultValue's text gives back through parseResultValue, computed straight from the
// value: the rounding to millionths and the one rounding to float, without building the text
// (the per-shuffle values of a large run are hundreds of millions). Bit for bit the same float,
// NaN for NaN, -0 for a negative value that prints as -0.000000.
float resultValueAsStored(double value);

} // namespace zelvora
