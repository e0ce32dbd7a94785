#include "input/content_digest.hpp"

#include <cstring>

namespace zelvora {

namespace {

// FNV-1a, 64 bits: one multiplication per byte; the first pass and the reread each take it
// once per record, never a shuffle.
constexpr std::uint64_t DIGEST_START = 14695981039346656037u;
constexpr std::uint64_t DIGEST_PRIME = 1099511628211u;

std::uint64_t addBytes(std::uint64_t digest, const void* bytes, std::size_t length) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t at = 0; at < length; ++at) digest = (digest ^ byte[at]) * DIGEST_PRIME;
    return digest;
}

// With its terminator, so that "ab" + "c" and "a" + "bc" differ.
std::uint64_t addText(std::uint64_t digest, const char* text) {
    return addBytes(digest, text, std::strlen(text) + 1);
}

} // namespace

std::uint64_t digestHeader(const SiteList& header) {
    std::uint64_t digest = addText(DIGEST_START, header.title.data());
    digest = addBytes(digest, &header.nLines, sizeof header.nLines);
    digest = addBytes(digest, &header.nSites, sizeof header.nSites);
    return addBytes(digest, &header.sitePos[1], sizeof(int) * static_cast<std::size_t>(header.nSites));
}

std::uint64_t digestBytes(std::uint64_t digest, const void* bytes, std::size_t length) {
    return addBytes(digest, bytes, length);
}

std::uint64_t digestRecord(std::uint64_t digest, const Record& record) {
    return addText(addText(digest, record.name), record.genotype.data());
}

} // namespace zelvora
