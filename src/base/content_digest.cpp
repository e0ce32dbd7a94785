#include "base/content_digest.hpp"

#include <cstring>

namespace zelvora {

namespace {

// Eight bytes at a time: each word is mixed into the digest by a multiplication and a shift,
// each a one-to-one map of the digest, so that any one word changed changes the digest, and a
// reading of a large file costs a step per word, not per byte. The length closes each run of
// bytes, so that runs split differently differ.
constexpr std::uint64_t DIGEST_START = 14695981039346656037u;
constexpr std::uint64_t DIGEST_FACTOR = 0x9E3779B97F4A7C15u; // odd

std::uint64_t mixWord(std::uint64_t digest, std::uint64_t word) {
    digest = (digest ^ word) * DIGEST_FACTOR;
    return digest ^ (digest >> 29);
}

std::uint64_t wordAt(const unsigned char* byte) {
    std::uint64_t word = 0;
    std::memcpy(&word, byte, sizeof word);
    return word;
}

std::uint64_t addBytes(std::uint64_t digest, const void* bytes, std::size_t length) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    std::size_t at = 0;
    // A long run (a genotype string) in four lanes of words, each its own chain, so that the
    // multiplications overlap; the lanes are mixed into the digest in turn at the end.
    constexpr std::size_t LANES = 4;
    constexpr std::size_t GROUP = LANES * sizeof(std::uint64_t);
    if (length >= 2 * GROUP) {
        std::uint64_t lane[LANES] = {digest, digest + 1, digest + 2, digest + 3};
        for (; at + GROUP <= length; at += GROUP)
            for (std::size_t l = 0; l < LANES; ++l) lane[l] = mixWord(lane[l], wordAt(byte + at + l * sizeof(std::uint64_t)));
        for (std::uint64_t value : lane) digest = mixWord(digest, value);
    }
    for (; at + sizeof(std::uint64_t) <= length; at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, byte + at, sizeof word);
        digest = mixWord(digest, word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, byte + at, length - at);
    digest = mixWord(digest, tail);
    return mixWord(digest, static_cast<std::uint64_t>(length));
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
