/*
 * Reads packed genotypes from the .bed and turns the kept sites into blocks of one character a
 * call, on several threads. Each thread draws block numbers from a shared counter, fetches the
 * bytes through its own window and decodes them with the call table of the site's key. The threads
 * share the descriptor, the tables and the list of blocks, so every table a kept site names must
 * have been made with callTableOf before decodeKeptSites starts.
 */
#include "plink/detail/bed_bytes.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "base/site_blocks.hpp"

namespace zelvora {

namespace {

// Bytes a thread reads of the .bed at once in the decode: about a block of the run's sites at a
// thousand samples, small beside the block it fills.
constexpr std::size_t WINDOW_BYTES = std::size_t{1} << 20;

// A thread's window on the .bed: the variants it holds, read again from the first one asked for
// that it does not hold.
struct BedWindow {
    std::vector<unsigned char> bytes;
    // A count of 0 marks the window as empty, so the first request reads the file.
    long long first = 0;
    long long count = 0;
    std::vector<char> row;
};

// The pointer returned holds only until the next call with the same window, which may refill or
// resize it.
const unsigned char* variantBytes(const BedBytes& bed, long long variant, BedWindow& window, ImportFault& fault) {
    if (variant < window.first || variant >= window.first + window.count) {
        // At 250 bytes a variant the window has room for 1048576 / 250 = 4194 variants; a variant
        // longer than the window still gets room for one.
        const long long room = static_cast<long long>(std::max<std::size_t>(1, WINDOW_BYTES / bed.perVariant));
        window.first = variant;
        window.count = std::min(room, bed.nVariants - variant);
        window.bytes.resize(static_cast<std::size_t>(window.count) * bed.perVariant);
        if (!readVariantBytes(bed, window.first, window.count, window.bytes.data(), fault)) return nullptr;
    }
    return window.bytes.data() + static_cast<std::size_t>(variant - window.first) * bed.perVariant;
}

// Sites first..last of the run into their block, which is sized here.
bool decodeBlock(const BedBytes& bed, const KeptVariants& kept, const std::vector<SampleRun>& runs,
                 const CallTables& tables, std::size_t row, int first, int last, std::vector<char>& block,
                 BedWindow& window, ImportFault& fault) {
    // Room for a whole block, as a block grown site by site has.
    block.reserve(static_cast<std::size_t>(GENOTYPE_BLOCK_SITES) * row);
    window.row.resize(row);
    for (int s = first; s <= last; ++s) {
        const unsigned char* bytes = variantBytes(bed, kept.variant[static_cast<std::size_t>(s)], window, fault);
        if (bytes == nullptr) return false;
        decodeCalls(bytes, runs, *tables.ofKey[kept.tableKey[static_cast<std::size_t>(s)]], window.row.data());
        block.insert(block.end(), window.row.begin(), window.row.end());
    }
    return true;
}

} // namespace

// pread takes its own offset and leaves the descriptor's alone, so threads can read through one
// descriptor at once. It may return fewer bytes than asked, hence the loop; 0 bytes means the file
// ended too early.
bool readVariantBytes(const BedBytes& bed, long long first, long long count, unsigned char* out, ImportFault& fault) {
    std::size_t wanted = static_cast<std::size_t>(count) * bed.perVariant;
    off_t at = static_cast<off_t>(BED_HEADER_BYTES + first * static_cast<long long>(bed.perVariant));
    while (wanted > 0) {
        const ssize_t nRead = pread(bed.descriptor, out, wanted, at);
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead < 0)
            return fail(fault, IMPORT_BAD_INPUT, bed.path + " could not be read: " + std::strerror(errno));
        if (nRead == 0)
            return fail(fault, IMPORT_BAD_INPUT, bed.path + " could not be read in full (it changed while it was read)");
        out += nRead;
        at += nRead;
        wanted -= static_cast<std::size_t>(nRead);
    }
    return true;
}

// Numbers a pair of bases as (first * N_BASES + second) * 2, plus 1 if allele 1 is known. An
// absent allele 1 counts as base 0, and the last bit keeps it apart from a real base 0.
std::size_t callTableKey(const RecordAlleles& alleles, bool hasAllele1) {
    return (static_cast<std::size_t>(alleles.base[0]) * N_BASES + (hasAllele1 ? alleles.base[1] : 0)) * 2 +
           (hasAllele1 ? 1 : 0);
}

// Makes the table on its first use, without a lock, so calls must not overlap on the same tables.
const CallTable& callTableOf(CallTables& tables, std::size_t key, const RecordAlleles& alleles, bool hasAllele1) {
    std::unique_ptr<CallTable>& table = tables.ofKey[key];
    if (!table) table = std::make_unique<CallTable>(callTable(alleles, hasAllele1));
    return *table;
}

bool decodeKeptSites(const BedBytes& bed, const KeptVariants& kept, const std::vector<SampleRun>& runs,
                     const CallTables& tables, int threads, SiteGenotypes& genotypes, ImportFault& fault) {
    // Sites are counted from 1, so entry 0 of kept.variant stands for no site.
    const int nSites = static_cast<int>(kept.variant.size() - 1);
    const int nBlocks = (nSites + GENOTYPE_BLOCK_SITES - 1) / GENOTYPE_BLOCK_SITES;
    genotypes.blocks.resize(static_cast<std::size_t>(nBlocks));
    genotypes.nSites = nSites;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex faultLock;
    runOnThreads(std::max(1, std::min(threads, nBlocks)), [&](int) {
        BedWindow window;
        ImportFault mine;
        // fetch_add gives a block number to one thread only, so blocks are filled without a lock.
        // After a failure the others finish the block in hand and take no more.
        for (int b = next.fetch_add(1); b < nBlocks && !failed; b = next.fetch_add(1)) {
            const int first = b * GENOTYPE_BLOCK_SITES + 1;
            const int last = std::min(nSites, first + GENOTYPE_BLOCK_SITES - 1);
            if (decodeBlock(bed, kept, runs, tables, static_cast<std::size_t>(genotypes.nIndividuals), first, last,
                            genotypes.blocks[static_cast<std::size_t>(b)], window, mine))
                continue;
            // The first thread to set `failed` hands over its fault; later ones are dropped.
            const std::lock_guard<std::mutex> hold(faultLock);
            if (!failed.exchange(true)) fault = mine;
        }
    });
    return !failed;
}

} // namespace zelvora
