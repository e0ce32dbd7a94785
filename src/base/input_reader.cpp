#include "base/input_reader.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "base/console.hpp"
#include "base/console_text.hpp"
#include "base/content_digest.hpp"
#include "base/genotype_codes.hpp"
#include "base/site_blocks.hpp"

namespace zelvora {

static void formatInputFault(InputFault& fault, const char* format, std::va_list args) {
    char text[INPUT_FAULT_MAX + 1];
    std::vsnprintf(text, sizeof text, format, args);
    fault = InputFault{EXIT_BAD_INPUT, text};
}

void setInputFault(InputFault& fault, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    formatInputFault(fault, format, args);
    va_end(args);
}

__attribute__((format(printf, 2, 3))) static bool fail(InputFault& fault, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    formatInputFault(fault, format, args);
    va_end(args);
    return false;
}

// A word as a message quotes it: at most QUOTED_MAX bytes, cut before a UTF-8 letter rather than
// inside it, and "..." where it was cut.
constexpr int QUOTED_MAX = 24;
struct Quoted {
    char text[QUOTED_MAX + 4];
};

static bool isUtf8Continuation(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

// `word` holds the first bytes of a word of `length` bytes.
static Quoted quoted(const char* word, int length) {
    Quoted shown{};
    const int kept = static_cast<int>(std::strlen(word));
    if (kept == length && length <= QUOTED_MAX) {
        std::memcpy(shown.text, word, static_cast<std::size_t>(kept));
        return shown;
    }
    int cut = kept < QUOTED_MAX ? kept : QUOTED_MAX;
    while (cut > 0 && isUtf8Continuation(word[cut])) --cut;
    std::memcpy(shown.text, word, static_cast<std::size_t>(cut));
    std::memcpy(shown.text + cut, "...", 3);
    return shown;
}

// The file ended where `what` was expected; `line` is its last line.
static bool failAtEnd(InputFault& fault, long long line, const char* what) {
    if (line == 0) return fail(fault, "The input file is empty");
    return fail(fault, "Line %lld: the input file ends %s", line, what);
}

static bool readHeaderNumber(InputText& in, const char* field, int& value, long long& line, InputFault& fault) {
    NumberWord number = readNumberWord(in.file, in.place);
    const WordRead& read = number.word;
    line = read.line;
    if (read.length < 0) {
        char what[80];
        std::snprintf(what, sizeof what, "before the header field %s", field);
        return failAtEnd(fault, read.line, what);
    }
    if (read.hasNul || !parseInteger(number.digits, value))
        return fail(fault, "Line %lld, header field %s: \"%s\" is not a whole number", read.line, field,
                    read.hasNul ? "(NUL byte)" : quoted(number.shown, read.length).text);
    return true;
}

bool readHeader(InputText& in, SiteList& sites, InputFault& fault, bool& titleOverlong) {
    TitleRead title = readTitleLine(in.file, sites.title, in.place);
    if (title.hasNul) return fail(fault, "Line 1: the title line holds a NUL byte: this is not a text file");
    titleOverlong = title.overlong;
    long long line = 0;
    if (!readHeaderNumber(in, "nLines (number of records)", sites.nLines, line, fault)) return false;
    if (!readHeaderNumber(in, "nSites (number of sites)", sites.nSites, line, fault)) return false;
    if (sites.nSites < 0) {
        int declared = sites.nSites;
        sites.nSites = 0;
        return fail(fault, "Line %lld, header field nSites: %d sites declared; a count of sites cannot be negative",
                    line, declared);
    }
    sites.sitePos.assign(1, 0);
    for (int s = 1; s <= sites.nSites; ++s) {
        char field[48];
        std::snprintf(field, sizeof field, "site position %d", s);
        int position = 0;
        if (!readHeaderNumber(in, field, position, line, fault)) return false;
        sites.sitePos.push_back(position);
    }
    // A table made with the classic size keeps its slots: sites 1..nSites are this file's.
    if (sites.sitePos.size() < static_cast<std::size_t>(MAX_SITES) + 1)
        sites.sitePos.resize(static_cast<std::size_t>(MAX_SITES) + 1, 0);
    return true;
}

// Letters of a UTF-8 word: every byte but a continuation byte starts one.
static int utf8Letters(const char* word) {
    int letters = 0;
    for (const char* at = word; *at != '\0'; ++at) letters += isUtf8Continuation(*at) ? 0 : 1;
    return letters;
}

static bool failLongName(InputFault& fault, long long line, int i, const char* name, int length) {
    const Quoted shown = quoted(name, length);
    // The limit is one of bytes: a name of five letters outside ASCII is still too long.
    if (length == static_cast<int>(std::strlen(name)) && utf8Letters(name) <= POP_NAME_MAX)
        return fail(fault,
                    "Line %lld, record %d: population name \"%s\" has %d bytes, more than %d: the limit counts bytes, "
                    "and a letter outside ASCII takes two or more",
                    line, i, shown.text, length, POP_NAME_MAX);
    return fail(fault, "Line %lld, record %d: population name \"%s\" is longer than %d characters", line, i,
                shown.text, POP_NAME_MAX);
}

int genotypeKept(int nSites) { return nSites > GENOTYPE_MAX ? nSites : GENOTYPE_MAX; }

bool readRecord(InputText& in, const SiteList& sites, int i, Record& record, InputFault& fault) {
    const int kept = genotypeKept(sites.nSites);
    if (record.genotype.size() != static_cast<std::size_t>(kept) + 1)
        record.genotype.assign(static_cast<std::size_t>(kept) + 1, '\0');
    WordRead name = readWord(in.file, record.name, sizeof record.name - 1, in.place);
    record.line = name.line;
    if (name.length < 0) {
        char what[96];
        std::snprintf(what, sizeof what, "after %d of the %d record%s declared in the header", i - 1, sites.nLines,
                      plural(sites.nLines));
        return failAtEnd(fault, name.line, what);
    }
    if (name.hasNul) return fail(fault, "Line %lld, record %d: the population name holds a NUL byte", name.line, i);
    if (name.length > POP_NAME_MAX) return failLongName(fault, name.line, i, record.name, name.length);
    WordRead genotype = readWord(in.file, record.genotype.data(), kept, in.place);
    if (genotype.length < 0)
        return fail(fault,
                    "Line %lld, record %d: the file ends after the population name \"%s\", before its genotype string",
                    genotype.line, i, record.name);
    if (genotype.hasNul)
        return fail(fault, "Line %lld, record %d: the genotype string holds a NUL byte", genotype.line, i);
    if (genotype.length < sites.nSites)
        return fail(fault, "Line %lld, record %d: the genotype string \"%s\" has %d character%s, fewer than the %d sites",
                    genotype.line, i, quoted(record.genotype.data(), genotype.length).text, genotype.length,
                    plural(genotype.length), sites.nSites);
    record.genotypeLength = genotype.length;
    return true;
}

bool startsNewPopulation(int i, const char* name, const char* previous) {
    return i == 1 || std::strcmp(name, previous) != 0;
}

bool checkInputFile(std::FILE* inFile, SiteList& sites, InputFault& fault) {
    int nPop = 0;
    return checkInputFile(inFile, sites, fault, nPop);
}

bool checkInputFile(std::FILE* inFile, SiteList& sites, InputFault& fault, int& nPop) {
    return checkInputFile(inFile, sites, fault, nPop, nullptr);
}

bool checkInputFile(std::FILE* inFile, SiteList& sites, InputFault& fault, int& nPop, std::vector<std::string>* names) {
    std::rewind(inFile);
    InputText in{inFile, {}};
    bool titleOverlong = false;
    bool ok = readHeader(in, sites, fault, titleOverlong);
    Record record{};
    char previous[POP_NAME_MAX + 1] = "";
    nPop = 0;
    // Counted from 0, so that an nLines of INT_MAX never takes the record number past it.
    for (int read = 0; ok && read < sites.nLines; ++read) {
        const int i = read + 1;
        ok = readRecord(in, sites, i, record, fault);
        if (ok && startsNewPopulation(i, record.name, previous)) {
            ++nPop;
            std::strcpy(previous, record.name);
            if (names != nullptr) names->push_back(record.name);
        }
    }
    if (ok && std::ferror(inFile)) ok = fail(fault, "The input file could not be read");
    // Both the analysis and the permutation test read the file again from its start.
    if (std::fseek(inFile, 0, SEEK_SET) != 0 && ok)
        ok = fail(fault, "The input file cannot be read a second time (it is not a regular file)");
    std::clearerr(inFile);
    return ok;
}

// Slot p in the population list.
static void addPopulationSlot(PopulationList& populations, int p) {
    const std::size_t slots = static_cast<std::size_t>(p) + 1;
    if (populations.popName.size() < slots) populations.popName.resize(slots, PopName{});
    if (populations.sampleSize.size() < slots) populations.sampleSize.resize(slots, 0);
}

// Slot p in the tally, every site of it counted from zero.
static void addTallySlot(GenotypeTally& tally, int p, int nSites) {
    const std::size_t slots = static_cast<std::size_t>(p) + 1;
    if (tally.count.size() < slots) tally.count.resize(slots);
    if (tally.missing.size() < slots) tally.missing.resize(slots);
    const std::size_t siteSlots = static_cast<std::size_t>(nSites) + 1;
    if (tally.count[p].size() < siteSlots) tally.count[p].resize(siteSlots);
    if (tally.missing[p].size() < siteSlots) tally.missing[p].resize(siteSlots, 0);
}

// An unknown character has no genotype at its site, as a missing mark; each is reported where
// it stands (the messages count the characters of the string from 0).
static void reportUnknownCharacter(int i, int position, char ch, std::FILE* outFile) {
    consoleMessage("Unknown character in nuc. seq. LINE %i POS %i CHAR %c ", i, position, ch);
    std::fprintf(outFile, "Unknown character in nuc. seq. LINE %i POS %i CHAR %c \n", i, position, ch);
}

static void tallyRecord(int nSites, int i, const Record& record, int p, std::FILE* outFile, GenotypeTally& tally) {
    for (int s = 1; s <= nSites; ++s) {
        const int position = s - 1;
        const char ch = record.genotype[position];
        const int c = classifyGenotypeChar(ch);
        if (c == MISSING_MARK) {
            ++tally.missing[p][s];
        } else if (c != UNKNOWN_CHAR) {
            ++tally.count[p][s][c];
        } else {
            ++tally.missing[p][s];
            reportUnknownCharacter(i, position, ch, outFile);
        }
    }
}

namespace {

// The records come in individual by individual and the genotypes are held site by site: up to 64
// records are gathered and turned together, so that each site receives a run of bytes (a cache
// line) at once instead of one byte per record.
struct GatheredRecords {
    SiteGenotypes* genotypes = nullptr;
    int nSites = 0;
    int threads = 1;
    int rows = 0;  // records gathered at most
    int count = 0; // records gathered
    int first = 0; // the slot of the first gathered record's individual
    std::vector<char> text; // record r's characters at r * nSites
};

// Gathered records of fewer characters than this are turned on the reading thread alone.
constexpr std::int64_t TURNED_ALONE = std::int64_t{1} << 18;

void startGathering(GatheredRecords& gathered, SiteGenotypes& genotypes, int nRecords, int nSites, int threads) {
    constexpr std::size_t GATHERED_BYTES = std::size_t{64} << 20;
    const std::size_t perRecord = nSites > 0 ? static_cast<std::size_t>(nSites) : 1;
    const std::size_t rows = std::clamp<std::size_t>(GATHERED_BYTES / perRecord, 8, 64);
    gathered.genotypes = &genotypes;
    gathered.nSites = nSites;
    gathered.threads = threads;
    gathered.rows = static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(std::max(nRecords, 1))));
    gathered.count = 0;
    gathered.first = 0;
    gathered.text.assign(static_cast<std::size_t>(gathered.rows) * perRecord, '\0');
}

// The gathered records turned into their individuals' slots of every site.
void turnGathered(GatheredRecords& gathered) {
    const std::size_t sites = static_cast<std::size_t>(gathered.nSites);
    const char* const text = gathered.text.data();
    const int count = gathered.count;
    const int first = gathered.first;
    SiteGenotypes& genotypes = *gathered.genotypes;
    const int threads = static_cast<std::int64_t>(count) * gathered.nSites >= TURNED_ALONE ? gathered.threads : 1;
    forEachSiteBlock(threads, gathered.nSites, [&](int, int firstSite, int lastSite) {
        for (int s = firstSite; s <= lastSite; ++s) {
            char* const row = siteCharacters(genotypes, s) + first;
            for (int r = 0; r < count; ++r) row[r] = text[static_cast<std::size_t>(r) * sites + static_cast<std::size_t>(s - 1)];
        }
    });
    gathered.first += count;
    gathered.count = 0;
}

// The next record's first nSites characters.
void gatherRecord(GatheredRecords& gathered, const char* genotype) {
    std::memcpy(gathered.text.data() + static_cast<std::size_t>(gathered.count) * static_cast<std::size_t>(gathered.nSites),
                genotype, static_cast<std::size_t>(gathered.nSites));
    if (++gathered.count == gathered.rows) turnGathered(gathered);
}

} // namespace

// The records (name and string pairs, the last perhaps without its string) after the ones read,
// up to a NUL byte: what follows one is no text, and holds no records.
static long long recordsAfter(InputText& in) {
    char ignored[1];
    long long words = 0;
    for (WordRead word = readWord(in.file, ignored, 0, in.place); word.length >= 0 && !word.hasNul;
         word = readWord(in.file, ignored, 0, in.place))
        ++words;
    return (words + 1) / 2;
}

static void noteRecordsNotRead(long long more, int nLines) {
    const bool one = more == 1;
    if (nLines > 0)
        consoleMessage("Note: %lld more record%s follow%s record %d; only the %d declared in the header %s read", more,
                       one ? "" : "s", one ? "s" : "", nLines, nLines, nLines == 1 ? "is" : "are");
    else
        consoleMessage("Note: %lld record%s follow%s the header; none is read, as it declares %d", more, one ? "" : "s",
                       one ? "s" : "", nLines);
}

// The analysis pass's walk over the records: the header, then each record checked, digested and
// placed in its population; `start()` runs once the header is read, and `keep(i, record, p)` takes
// what each record holds. `more` gets the records found after the declared ones.
template <typename Start, typename Keep>
static bool readRecords(InputText& in, SiteList& sites, PopulationList& populations, InputFault& fault, Start start,
                        Keep keep, long long& more) {
    bool titleOverlong = false;
    if (!readHeader(in, sites, fault, titleOverlong)) return false;
    start();
    if (titleOverlong)
        consoleMessage("The title line is longer than %d characters: only its first %d are kept", TITLE_MAX,
                       TITLE_MAX);
    std::uint64_t digest = digestHeader(sites);
    Record record{};
    char previous[POP_NAME_MAX + 1] = "";
    for (int read = 0; read < sites.nLines; ++read) {
        const int i = read + 1;
        if (!readRecord(in, sites, i, record, fault)) return false;
        digest = digestRecord(digest, record);
        if (startsNewPopulation(i, record.name, previous)) {
            ++populations.nPop;
            addPopulationSlot(populations, populations.nPop);
            std::memcpy(populations.popName[populations.nPop].data(), record.name, POP_NAME_MAX + 1);
            std::strcpy(previous, record.name);
        }
        ++populations.sampleSize[populations.nPop];
        keep(i, record, populations.nPop);
    }
    sites.contentDigest = digest;
    // What follows the declared records is not read, but it may be records the user meant to count.
    more = recordsAfter(in);
    return true;
}

bool readInputFile(std::FILE* inFile, std::FILE* outFile, SiteList& sites, PopulationList& populations,
                   GenotypeTally& tally, InputFault& fault) {
    InputText in{inFile, {}};
    long long more = 0;
    const bool read = readRecords(
        in, sites, populations, fault, [] {},
        [&](int i, const Record& record, int p) {
            addTallySlot(tally, p, sites.nSites);
            tallyRecord(sites.nSites, i, record, p, outFile, tally);
        },
        more);
    if (read && more > 0) noteRecordsNotRead(more, sites.nLines);
    return read;
}

// The unknown characters of the genotypes held, reported as a reading record by record would
// report them: record by record, each in the order of its string. The sites that hold one are
// found first, on `threads` threads, so that an input without any (nearly every one) costs one
// look at each character.
static void reportUnknownCharacters(const SiteGenotypes& genotypes, std::FILE* outFile, int threads) {
    std::vector<std::uint8_t> holdsUnknown(static_cast<std::size_t>(genotypes.nSites) + 1, 0);
    forEachSiteBlock(threads, genotypes.nSites, [&](int, int first, int last) {
        const std::size_t individuals = static_cast<std::size_t>(genotypes.nIndividuals);
        for (int s = first; s <= last; ++s) {
            const char* const genotype = siteCharacters(genotypes, s);
            bool unknown = false;
            for (std::size_t i = 0; i < individuals; ++i) unknown |= classifyGenotypeChar(genotype[i]) == UNKNOWN_CHAR;
            holdsUnknown[static_cast<std::size_t>(s)] = unknown ? 1 : 0;
        }
    });
    std::vector<int> unknownSites;
    for (int s = 1; s <= genotypes.nSites; ++s)
        if (holdsUnknown[static_cast<std::size_t>(s)] != 0) unknownSites.push_back(s);
    if (unknownSites.empty()) return;
    for (int i = 1; i <= genotypes.nIndividuals; ++i) {
        for (const int s : unknownSites) {
            const char ch = siteCharacters(genotypes, s)[i - 1];
            if (classifyGenotypeChar(ch) == UNKNOWN_CHAR) reportUnknownCharacter(i, s - 1, ch, outFile);
        }
    }
}

bool readInputFile(std::FILE* inFile, std::FILE* outFile, SiteList& sites, PopulationList& populations,
                   SiteGenotypes& genotypes, InputFault& fault, int threads) {
    InputText in{inFile, {}};
    GatheredRecords gathered;
    auto start = [&] {
        // Sized by the driver once the check of the file found its records (so that an input too
        // large is refused before a report is made); the tests and fuzz targets leave it here.
        if (genotypes.nIndividuals != std::max(sites.nLines, 0) || genotypes.nSites != sites.nSites)
            sizeSiteGenotypes(genotypes, sites.nLines, sites.nSites);
        startGathering(gathered, genotypes, sites.nLines, sites.nSites, threads);
    };
    long long more = 0;
    const bool read = readRecords(
        in, sites, populations, fault, start,
        [&](int, const Record& record, int) { gatherRecord(gathered, record.genotype.data()); }, more);
    if (!read) return false;
    turnGathered(gathered);
    reportUnknownCharacters(genotypes, outFile, threads);
    if (more > 0) noteRecordsNotRead(more, sites.nLines);
    return true;
}

} // namespace zelvora
