// The genotype strings of a shuffle file counted many sites at a time, one byte lane per site,
// in vectors of 16 lanes on every machine or of 32 where the processor has AVX2 (chosen at run
// time; both give the same tally). tallyStringScalar is the plain count, one byte at a time,
// and the reference: for every string the vectors add exactly what it adds.
#pragma once

#include "input/tables.hpp"

namespace zelvora {

enum class TallyWidth { Narrow, Wide };

// The most bytes of a string one load reads: the wide vector's lanes. The shuffle text keeps
// this much slack behind its last string (SHUFFLE_TEXT_SLACK in shuffle.hpp).
inline constexpr int TALLY_LANES_MAX = 32;

// True when this processor can run the wide tally.
bool wideTallyAvailable();

// Tallies sites 1..nSites of the nStrings strings, each at least nSites characters long, into
// population p, an unknown character as missing; returns the unknown characters among them.
// Wide only where wideTallyAvailable().
long tallyFullStrings(TallyWidth width, const char* const* strings, int nStrings, int nSites, int p,
                      GenotypeTally& tally);

// The same count for one string of `length` characters, one byte at a time; sites past its
// end count as unknown characters.
long tallyStringScalar(const char* text, int length, int nSites, int p, GenotypeTally& tally);

// True when one of text[0..length-1] lies below '!', as every white-space byte does.
bool holdsByteBelowBang(const char* text, int length);

} // namespace zelvora
