// A digest of what the reader takes from an input file, so that the permutation test's reread
// can tell whether the file still holds the data the F-statistics were computed from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/input_reader.hpp"
#include "base/run_data.hpp"

namespace zelvora {

// The header of a site list (title included), then every record in turn: two readings of an
// unchanged file give the same digest, and a change of any byte they keep changes it, save
// by a chance of one in 2^64.
std::uint64_t digestHeader(const SiteList& header);
std::uint64_t digestRecord(std::uint64_t digest, const Record& record);

// Any other bytes into the same digest (a split run pins what its parts read with it).
std::uint64_t digestBytes(std::uint64_t digest, const void* bytes, std::size_t length);

} // namespace zelvora
