#include "vcf/parallel_sites.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <htslib/bgzf.h>
#include <htslib/kseq.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/vcf.h>

#include "base/genotype_codes.hpp"
#include "vcf/detail/whole_line_decoder.hpp"

namespace zelvora {

namespace {

// Lines a batch holds: enough that handing a batch over costs nothing beside decoding it, few
// enough that the threads' batches stay a few megabytes.
constexpr int BATCH_RECORDS = 256;
constexpr std::size_t BATCH_BYTES = std::size_t{1} << 20;
// Batches in hand at once, per decoding thread.
constexpr int BATCHES_PER_DECODER = 3;
// Decoding a plain line's calls takes about as long as reading and parsing its first columns, and
// htslib's parse of a whole line some five times as long, so a few decoders keep up with the
// reading thread; more would only wait, and wake, in turn.
constexpr int DECODERS_MAX = 8;
// A POS this large is left to the one way, which knows what htslib makes of positions near its
// largest.
constexpr hts_pos_t POS_LEFT_ALONE = hts_pos_t{1} << 40;

struct BatchRecord {
    std::size_t line = 0;    // the line's text in the batch: [line, end)
    std::size_t format = 0;  // where its FORMAT column starts; end when it has none
    std::size_t end = 0;
    int rid = 0;
    hts_pos_t pos = 0;
    int nAllele = 0;
    RecordAlleles alleles{};
    bool decoded = false;    // a record whose calls a decoder took
    bool parses = false;     // a line htslib is known to parse whole (its plain GT, or a decoder's parse)
    std::array<long long, N_CALL_KINDS> calls{};
    FilterReason reason = FilterReason::Kept;
};

enum class BatchState { Free, Filled, Decoded };

struct Batch {
    std::string text;      // the lines one after another, as read
    std::vector<BatchRecord> records;
    std::string genotypes; // per record, one character per mapped sample
    std::vector<std::uint8_t> alleles; // a decoder's: the two alleles of each sample of one record
    BatchState state = BatchState::Free;
};

struct ParallelReader {
    htsFile* file = nullptr;
    bcf_hdr_t* header = nullptr;
    int nSamples = 0;
    const std::vector<int>& sampleColumn;
    const SiteFilters& filters;
    std::vector<Batch> ring;
    std::mutex lock;
    std::condition_variable filled;  // a batch to decode, or the end
    std::condition_variable decoded; // a batch decoded
    long long nFilled = 0;           // batches handed to the decoders so far
    long long nTaken = 0;            // batches a decoder took
    bool ended = false;              // no more batches will come
    bool decodesHere = false;        // no decoder threads: the reading thread decodes each batch

    ParallelReader(const std::vector<int>& columns, const SiteFilters& siteFilters)
        : sampleColumn(columns), filters(siteFilters) {}
    Batch& batch(long long k) { return ring[static_cast<std::size_t>(k % static_cast<long long>(ring.size()))]; }
};

// A plain GT's allele: a single digit (a SNP has at most five alleles) or '.', the missing one.
constexpr std::uint8_t MISSING_ALLELE = 10;
constexpr int ALLELE_CODES = 11;

bool plainAllele(const char*& at, const char* end, std::uint8_t& code) {
    if (at == end) return false;
    const char c = *at;
    if (c == '.') {
        code = MISSING_ALLELE;
    } else if (c >= '0' && c <= '9') {
        code = static_cast<std::uint8_t>(c - '0');
    } else {
        return false;
    }
    ++at;
    return at == end || !(*at >= '0' && *at <= '9');
}

// The alleles of a record whose FORMAT is GT alone and whose every sample is "A/B" or "A|B", each
// of A and B a digit or '.', per sample of the VCF: all htslib reads in such a line but the phase,
// which no call keeps. False for anything else, which is left to htslib.
// The allele code of a character of a plain GT: a digit, '.', or NOT_ALLELE for any other.
constexpr std::uint8_t NOT_ALLELE = 0xff;

struct AlleleCodes {
    std::uint8_t of[256];
};

constexpr AlleleCodes alleleCodes() {
    AlleleCodes codes{};
    for (int c = 0; c < 256; ++c) codes.of[c] = NOT_ALLELE;
    for (int d = 0; d <= 9; ++d) codes.of['0' + d] = static_cast<std::uint8_t>(d);
    codes.of[static_cast<unsigned char>('.')] = MISSING_ALLELE;
    return codes;
}

constexpr AlleleCodes ALLELE_CODE = alleleCodes();

bool plainGenotypes(const char* at, const char* end, int nSamples, std::uint8_t* first, std::uint8_t* second) {
    if (end - at < 3 || std::memcmp(at, "GT\t", 3) != 0) return false;
    at += 3;
    int j = 0;
    // Nearly every sample but the last is the four characters "A/B\t": taken as one word.
    for (; j + 1 < nSamples && end - at >= 4; ++j) {
        const unsigned char* field = reinterpret_cast<const unsigned char*>(at);
        const std::uint8_t a = ALLELE_CODE.of[field[0]];
        const std::uint8_t b = ALLELE_CODE.of[field[2]];
        if ((field[1] != '/' && field[1] != '|') || field[3] != '\t' || a == NOT_ALLELE || b == NOT_ALLELE) break;
        first[j] = a;
        second[j] = b;
        at += 4;
    }
    for (; j < nSamples; ++j) {
        if (!plainAllele(at, end, first[j]) || at == end || (*at != '/' && *at != '|')) return false;
        ++at;
        if (!plainAllele(at, end, second[j])) return false;
        if (j + 1 < nSamples) {
            if (at == end || *at != '\t') return false;
            ++at;
        }
    }
    return at == end;
}

// What readVcfSites makes of a diploid call of alleles a and b (decodeCall and its short way): the
// genotype of two alleles of the record, the missing mark where either is missing, and NO_CALL
// where one names an allele the record does not have (refused).
constexpr char NO_CALL = 0;

struct PlainCalls {
    char genotype[ALLELE_CODES][ALLELE_CODES];
};

PlainCalls plainCallsOf(const RecordAlleles& alleles, int nAllele) {
    PlainCalls calls{};
    for (int a = 0; a < ALLELE_CODES; ++a)
        for (int b = 0; b < ALLELE_CODES; ++b) {
            const bool pastA = a != MISSING_ALLELE && a >= nAllele;
            const bool pastB = b != MISSING_ALLELE && b >= nAllele;
            calls.genotype[a][b] = pastA || pastB                           ? NO_CALL
                                   : a == MISSING_ALLELE || b == MISSING_ALLELE ? MISSING_CHAR
                                        : genotypeOfPair(alleles.base[static_cast<std::size_t>(a)],
                                                         alleles.base[static_cast<std::size_t>(b)]);
        }
    return calls;
}

// A decoder's work on one record: its calls, when its GT is plain and every mapped call names an
// allele of the record; else the record is left for the reading thread to take through htslib.
// A record of other calls or more FORMAT fields, parsed whole by htslib on the decoder's own copy
// of the header: what the parse adds to a header (a key it does not define) stays in the copy,
// and a call depends on GT alone, which the header defines.
void decodeWhole(ParallelReader& reader, const Batch& batch, BatchRecord& record, char* genotypes,
                 WholeLineDecoder* whole) {
    if (whole == nullptr) return;
    const std::string_view line(batch.text.data() + record.line, record.end - record.line);
    std::array<long long, N_CALL_KINDS> calls{};
    if (!decodeWholeLine(*whole, line, record.alleles, reader.sampleColumn, calls)) return;
    std::memcpy(genotypes, whole->genotypes.data(), reader.sampleColumn.size());
    record.calls = calls;
    record.reason =
        filtersAny(reader.filters) ? judgeSite(countAlleles(whole->genotypes), reader.filters) : FilterReason::Kept;
    record.decoded = true;
}

// The one way has htslib parse every line whole, whatever its kind, and stops at one it cannot:
// a record of another kind is checked as well, its calls not kept.
void checkOtherRecord(const Batch& batch, BatchRecord& record, bool plain, WholeLineDecoder* whole) {
    const std::string_view line(batch.text.data() + record.line, record.end - record.line);
    record.parses = plain || (whole != nullptr && parsesWhole(*whole, line));
}

void decodeRecord(ParallelReader& reader, Batch& batch, BatchRecord& record, char* genotypes,
                  WholeLineDecoder* whole) {
    if (record.format == record.end) return; // no FORMAT column: the reading thread's htslib decides
    const std::size_t nSamples = static_cast<std::size_t>(reader.nSamples);
    batch.alleles.resize(2 * nSamples);
    std::uint8_t* const first = batch.alleles.data();
    std::uint8_t* const second = first + nSamples;
    const char* text = batch.text.data();
    const bool plain = plainGenotypes(text + record.format, text + record.end, reader.nSamples, first, second);
    if (record.alleles.kind != RecordKind::Snp) return checkOtherRecord(batch, record, plain, whole);
    if (!plain) return decodeWhole(reader, batch, record, genotypes, whole);
    const PlainCalls table = plainCallsOf(record.alleles, record.nAllele);
    long long nMissing = 0;
    const std::vector<int>& columns = reader.sampleColumn;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::size_t column = static_cast<std::size_t>(columns[i]);
        const char genotype = table.genotype[first[column]][second[column]];
        if (genotype == NO_CALL) return;
        nMissing += genotype == MISSING_CHAR;
        genotypes[i] = genotype;
    }
    record.calls = {};
    record.calls[static_cast<int>(CallKind::Diploid)] = static_cast<long long>(columns.size()) - nMissing;
    record.calls[static_cast<int>(CallKind::Missing)] = nMissing;
    const std::string_view site(genotypes, columns.size());
    record.reason = filtersAny(reader.filters) ? judgeSite(countAlleles(site), reader.filters) : FilterReason::Kept;
    record.decoded = true;
}

// Decodes the batch's records; `whole` is the decoder's room for lines htslib parses whole (none
// on the reading thread, which parses those itself when it commits them).
void decodeBatch(ParallelReader& reader, Batch& batch, WholeLineDecoder* whole) {
    const std::size_t nMapped = reader.sampleColumn.size();
    try {
        batch.genotypes.assign(batch.records.size() * nMapped, '.');
        for (std::size_t r = 0; r < batch.records.size(); ++r)
            decodeRecord(reader, batch, batch.records[r], batch.genotypes.data() + r * nMapped, whole);
    } catch (const std::bad_alloc&) {
        // No room to decode here: the reading thread takes every record of the batch itself.
        for (BatchRecord& record : batch.records) record.decoded = false;
    }
}

void decodeBatches(ParallelReader& reader, WholeLineDecoder& whole) {
    std::unique_lock<std::mutex> held(reader.lock);
    for (;;) {
        reader.filled.wait(held, [&] { return reader.nTaken < reader.nFilled || reader.ended; });
        if (reader.nTaken >= reader.nFilled) return;
        Batch& batch = reader.batch(reader.nTaken++);
        held.unlock();
        decodeBatch(reader, batch, &whole);
        held.lock();
        batch.state = BatchState::Decoded;
        reader.decoded.notify_one();
    }
}

// htslib's line buffer, freed with the C allocator that grows it.
struct LineBuffer {
    kstring_t text = {0, 0, nullptr};
    LineBuffer() = default;
    ~LineBuffer() { std::free(text.s); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
};

struct RecordBuffer {
    bcf1_t* record = bcf_init();
    RecordBuffer() = default;
    ~RecordBuffer() { bcf_destroy(record); }
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
};

enum class Filled { More, End, Stop };

// Reads the next lines into the batch, each parsed by htslib up to its INFO column (in order, on
// the run's header, as the one way reads them), its FORMAT and samples kept as text.
Filled fillBatch(ParallelReader& reader, Batch& batch, LineBuffer& line, RecordBuffer& columns) {
    batch.text.clear();
    batch.records.clear();
    while (static_cast<int>(batch.records.size()) < BATCH_RECORDS && batch.text.size() < BATCH_BYTES) {
        const int got = hts_getline(reader.file, KS_SEP_LINE, &line.text);
        if (got == -1) return Filled::End;
        if (got < -1) return Filled::Stop;
        BatchRecord record;
        record.line = batch.text.size();
        batch.text.append(line.text.s, line.text.l);
        record.end = batch.text.size();
        // FORMAT follows the eighth tab; htslib's parse below stops before it. htslib reads a line
        // only to its first NUL byte: a line that holds one is left to htslib whole.
        record.format = record.end;
        const bool holdsNul = std::memchr(line.text.s, '\0', line.text.l) != nullptr;
        std::size_t at = record.line;
        for (int tab = 0; tab < 8 && at < record.end && !holdsNul; ++tab) {
            const void* found = std::memchr(batch.text.data() + at, '\t', record.end - at);
            at = found == nullptr ? record.end : static_cast<std::size_t>(static_cast<const char*>(found) - batch.text.data()) + 1;
            if (found == nullptr) break;
            if (tab == 7) record.format = at;
        }
        if (vcf_parse(&line.text, reader.header, columns.record) < 0) return Filled::Stop;
        if (columns.record->pos < 0 || columns.record->pos >= POS_LEFT_ALONE) return Filled::Stop;
        record.rid = columns.record->rid;
        record.pos = columns.record->pos;
        record.nAllele = columns.record->n_allele;
        bcf_unpack(columns.record, BCF_UN_STR);
        record.alleles = classifyAlleles(columns.record->d.allele, columns.record->n_allele);
        batch.records.push_back(record);
    }
    return Filled::More;
}

// The reading thread's own: what the records come to, in order, as readVcfSites counts and hands
// them on.
struct Committer {
    Committer(ParallelReader& parallel, const SiteSink& siteSink, VcfReadCounts& readCounts, ReadProgress shown)
        : reader(parallel), sink(siteSink), counts(readCounts), progress(shown) {}
    ParallelReader& reader;
    const SiteSink& sink;
    VcfReadCounts& counts;
    ReadProgress progress;
    long long nRead = 0;
    LineBuffer whole;     // a line htslib parses whole, for a record no decoder took
    RecordBuffer full;
    GenotypeBuffer gt;
    std::string genotypes;
    ImportFault fault;    // never shown: a refusal is found again by the one way
};

// Whether htslib parses the record's line whole, on the run's header, as the one way would.
bool parsesHere(Committer& committer, const Batch& batch, const BatchRecord& record) {
    kstring_t& text = committer.whole.text;
    text.l = 0;
    if (kputsn(batch.text.data() + record.line, record.end - record.line, &text) < 0) return false;
    return vcf_parse(&text, committer.reader.header, committer.full.record) >= 0;
}

// A record whose calls no decoder took, read whole by htslib and decoded as readVcfSites does.
bool decodeHere(Committer& committer, const Batch& batch, BatchRecord& record) {
    if (!parsesHere(committer, batch, record)) return false;
    if (!readGenotypes(committer.reader.header, committer.full.record, record.alleles, committer.reader.sampleColumn,
                       committer.gt, record.calls, committer.genotypes, committer.fault))
        return false;
    const SiteFilters& filters = committer.reader.filters;
    record.reason = filtersAny(filters) ? judgeSite(countAlleles(committer.genotypes), filters) : FilterReason::Kept;
    return true;
}

bool commitBatch(Committer& committer, Batch& batch) {
    const std::size_t nMapped = committer.reader.sampleColumn.size();
    VcfReadCounts& counts = committer.counts;
    for (std::size_t r = 0; r < batch.records.size(); ++r) {
        BatchRecord& record = batch.records[r];
        const char* contig = committer.reader.header->id[BCF_DT_CTG][record.rid].key;
        ++committer.nRead;
        if (committer.progress.show != nullptr && committer.nRead % 4096 == 0)
            committer.progress.show(committer.nRead, contig, record.pos + 1, committer.progress.context);
        ++counts.records[static_cast<int>(record.alleles.kind)];
        if (record.alleles.kind != RecordKind::Snp) {
            if (!record.parses && !parsesHere(committer, batch, record)) return false;
            continue;
        }
        ++counts.snpSites;
        std::string_view genotypes(batch.genotypes.data() + r * nMapped, nMapped);
        if (!record.decoded) {
            if (!decodeHere(committer, batch, record)) return false;
            genotypes = committer.genotypes;
        }
        for (int c = 0; c < N_CALL_KINDS; ++c) counts.callsFound[c] += record.calls[c];
        if (record.reason != FilterReason::Kept) {
            ++counts.filtered[static_cast<int>(record.reason)];
            continue;
        }
        ++counts.sitesKept;
        for (int c = 0; c < N_CALL_KINDS; ++c) counts.calls[c] += record.calls[c];
        if (!committer.sink(VcfSite{contig, record.pos + 1, genotypes}, committer.fault)) return false;
    }
    return true;
}

// The reading thread: fills free batches, hands them to the decoders and commits the decoded ones
// in order. False when it stopped short.
bool readAndCommit(ParallelReader& reader, Committer& committer) {
    LineBuffer line;
    RecordBuffer columns;
    // htslib parses the columns up to INFO and leaves FORMAT and the samples as text.
    columns.record->max_unpack = BCF_UN_INFO;
    long long nCommitted = 0;
    bool atEnd = false;
    std::unique_lock<std::mutex> held(reader.lock);
    for (;;) {
        if (nCommitted < reader.nFilled && reader.batch(nCommitted).state == BatchState::Decoded) {
            Batch& batch = reader.batch(nCommitted);
            held.unlock();
            const bool committed = commitBatch(committer, batch);
            held.lock();
            if (!committed) return false;
            batch.state = BatchState::Free;
            ++nCommitted;
            continue;
        }
        if (!atEnd && reader.nFilled - nCommitted < static_cast<long long>(reader.ring.size())) {
            Batch& batch = reader.batch(reader.nFilled);
            held.unlock();
            const Filled filled = fillBatch(reader, batch, line, columns);
            if (filled != Filled::Stop && reader.decodesHere) decodeBatch(reader, batch, nullptr);
            held.lock();
            if (filled == Filled::Stop) return false;
            atEnd = filled == Filled::End;
            batch.state = reader.decodesHere ? BatchState::Decoded : BatchState::Filled;
            ++reader.nFilled;
            if (reader.decodesHere) ++reader.nTaken;
            reader.filled.notify_one();
            continue;
        }
        if (atEnd && nCommitted == reader.nFilled) return true;
        if (reader.nTaken < reader.nFilled) {
            // Rather than wait for a decoder (on a busy machine one may not run for a while), this
            // thread decodes the next batch none has taken.
            Batch& batch = reader.batch(reader.nTaken++);
            held.unlock();
            decodeBatch(reader, batch, nullptr);
            held.lock();
            batch.state = BatchState::Decoded;
            continue;
        }
        reader.decoded.wait(held);
    }
}

bool isDamagedFile(const htsFile* file) {
    return file->format.compression == bgzf && file->fp.bgzf->errcode != 0;
}

} // namespace

bool readsInParallel(const VcfReader& reader, int threads) {
    if (threads < 1 || reader.readers == nullptr || reader.indexed || reader.streamed || reader.truncated) return false;
    const bcf_sr_t& file = reader.readers->readers[0];
    if (file.file == nullptr || file.file->format.format != vcf || file.header == nullptr) return false;
    if (bcf_hdr_nsamples(file.header) < 1) return false;
    const int gt = bcf_hdr_id2int(file.header, BCF_DT_ID, "GT");
    return gt >= 0 && bcf_hdr_idinfo_exists(file.header, BCF_HL_FMT, gt);
}

ParallelRead readVcfSitesInParallel(VcfReader& vcf, const std::vector<int>& sampleColumn, const SiteFilters& filters,
                                    const SiteSink& sink, VcfReadCounts& counts, int threads) {
    ParallelReader reader(sampleColumn, filters);
    const bcf_sr_t& file = vcf.readers->readers[0];
    reader.file = file.file;
    reader.header = file.header;
    reader.nSamples = bcf_hdr_nsamples(file.header);
    const int decoders = std::min(threads - 1, DECODERS_MAX);
    reader.ring = std::vector<Batch>(static_cast<std::size_t>(BATCHES_PER_DECODER * std::max(1, decoders)));
    Committer committer(reader, sink, counts, vcf.progress);
    // Each decoder's copy of the header, made before any line is read.
    std::vector<std::unique_ptr<WholeLineDecoder>> rooms;
    for (int t = 0; t < std::max(decoders, 0); ++t) rooms.push_back(std::make_unique<WholeLineDecoder>(reader.header));
    std::vector<std::thread> started;
    for (int t = 0; t < decoders; ++t) {
        try {
            started.emplace_back(decodeBatches, std::ref(reader), std::ref(*rooms[static_cast<std::size_t>(t)]));
        } catch (const std::system_error&) {
            break;
        }
    }
    reader.decodesHere = started.empty();
    bool read = false;
    try {
        read = readAndCommit(reader, committer);
    } catch (...) {
        read = false;
    }
    {
        std::lock_guard<std::mutex> held(reader.lock);
        reader.ended = true;
    }
    reader.filled.notify_all();
    for (std::thread& decoder : started) decoder.join();
    return read && !isDamagedFile(reader.file) ? ParallelRead::Read : ParallelRead::ReadAgain;
}

} // namespace zelvora
