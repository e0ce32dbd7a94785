/*
 * Reads the text map line by line into parallel tables, turning each population name into an
 * index. readPopulationMap pulls lines through MapFile, cleans and screens each one, has
 * splitMapLine cut it in two, and then uses two hash maps to catch repeated samples and number the
 * populations. The first problem ends the reading with a fault and leaves the map partly filled,
 * so its contents count only after a true return. Name lengths are not checked there:
 * checkMapCapacity is a separate call on a map already read.
 */
#include "vcf/population_map.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/run_data.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

namespace {

bool isBlankChar(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

std::string trimBlanks(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlankChar(text[first])) ++first;
    while (last > first && isBlankChar(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Runs of blanks count as one separator and blanks at either end give no empty word, so " S1   P1
// " yields two words.
std::vector<std::string> blankSeparatedWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlankChar(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isBlankChar(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Splits a line into sample and population; empty `problem` when it could.
void splitMapLine(const std::string& line, std::string& sample, std::string& population, std::string& problem) {
    // The first tab decides the form: with one, the sample is everything before it, inner blanks
    // included, so "S 1<TAB>P1" names the sample "S 1". Without a tab the same text is three words
    // and is refused.
    std::size_t tab = line.find('\t');
    if (tab != std::string::npos) {
        sample = line.substr(0, tab);
        // Trimming comes before the search for a second tab, so a tab left at the end of the line
        // is not taken for a third field.
        population = trimBlanks(line.substr(tab + 1));
        if (population.find('\t') != std::string::npos)
            problem = "more than two fields; expected SAMPLE<TAB>POPULATION";
        else if (sample.empty())
            problem = "no sample name before the tab";
        else if (population.empty())
            problem = "no population after the sample \"" + quotedName(sample) + "\"";
        else if (blankSeparatedWords(population).size() > 1)
            problem = "the population name \"" + quotedName(population) + "\" holds a blank";
        return;
    }
    std::vector<std::string> words = blankSeparatedWords(line);
    if (words.size() == 2) {
        sample = words[0];
        population = words[1];
    } else if (words.size() == 1) {
        problem = "no population after the sample \"" + quotedName(words[0]) + "\"; expected SAMPLE<TAB>POPULATION";
    } else {
        // Three words or more: the caller has already skipped blank lines, so the count here is
        // not zero.
        problem = std::to_string(words.size()) + " fields; expected SAMPLE<TAB>POPULATION";
    }
}

// The map's file, read in blocks: std::getline would grow a line of /dev/zero without end.
struct MapFile {
    std::FILE* file = nullptr;
    BoundedLines lines;
    // The file may be null after this; the caller has to test it before asking for a line, since
    // the block reader hands it straight to fread. That reader holds this object's address, which
    // is one reason copying is deleted; the other is that a copy would close the file twice.
    explicit MapFile(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {
        lines.readBlock = [this](char* into, std::size_t size) {
            std::size_t got = std::fread(into, 1, size, file);
            // fread gives 0 both at the end of the file and on an error, so ferror tells them
            // apart: -1 is a failed read, 0 the end.
            return got == 0 && std::ferror(file) ? -1LL : static_cast<long long>(got);
        };
    }
    ~MapFile() {
        if (file != nullptr) std::fclose(file);
    }
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;
};

} // namespace

bool readPopulationMap(const std::string& path, PopulationMap& map, ImportFault& fault) {
    MapFile in(path);
    if (in.file == nullptr)
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    "the population map " + path + " could not be opened: " + std::strerror(errno));
    // Cleared only once the file is open, so a path that cannot be opened leaves the caller's map
    // as it was.
    map = PopulationMap{};
    std::unordered_map<std::string, int> populationIndex;
    std::unordered_map<std::string, int> sampleIndex;
    std::string line;
    LineRead read = LineRead::Line;
    // Skipped lines are counted too, because continue still runs the increment. After the loop the
    // number is that of the line that could not be read, which the too-long message uses.
    int lineNumber = 1;
    for (; (read = in.lines.next(line)) == LineRead::Line; ++lineNumber) {
        // A last line without LF may still end in the CR of a spreadsheet's line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Left in place, the mark would become part of the first sample's name or hide a '#' that
        // starts the line.
        if (lineNumber == 1) dropByteOrderMark(line);
        std::string where = path + " line " + std::to_string(lineNumber) + ": ";
        // Two names that differ only after a NUL would print alike, and an escape byte would
        // reach the terminal; the blanks that separate names are let through.
        int control = firstControlByte(line, "\t\r\v\f");
        if (control >= 0)
            return fail(fault, IMPORT_BAD_INPUT,
                        where + "the control byte " + std::string(1, static_cast<char>(control)) +
                            " is in the line; sample and population names are printable text");
        // The blank test goes first, so line[0] exists when it is looked at. Only a '#' in the
        // very first column makes a comment; after a blank it is read as part of a name.
        if (trimBlanks(line).empty() || line[0] == '#') continue;
        std::string sample, population, problem;
        splitMapLine(line, sample, population, problem);
        if (!problem.empty()) return fail(fault, IMPORT_BAD_INPUT, where + problem);

        // The index stored is the one the sample gets from the push_back below. For a repeated
        // name emplace keeps the old entry, which leads to the line it was first listed on.
        auto [listed, isNew] = sampleIndex.emplace(sample, static_cast<int>(map.sampleNames.size()));
        if (!isNew)
            return fail(fault, IMPORT_BAD_INPUT,
                        where + "the sample \"" + quotedName(sample) + "\" is listed again (first on line " +
                            std::to_string(map.sampleLine[listed->second]) + ")");
        // A known population keeps its first index: the lines "a X", "b Y", "c X" give the names
        // X, Y and the sample indexes 0, 1, 0.
        auto [found, isNewPopulation] =
            populationIndex.emplace(population, static_cast<int>(map.populationNames.size()));
        if (isNewPopulation) map.populationNames.push_back(population);
        // These three grow together, one entry per accepted sample, so one index serves them all.
        map.sampleNames.push_back(sample);
        map.samplePopulation.push_back(found->second);
        map.sampleLine.push_back(lineNumber);
    }
    if (read == LineRead::TooLong)
        return fail(fault, IMPORT_BAD_INPUT,
                    path + " line " + std::to_string(lineNumber) + " is longer than " + std::to_string(LINE_BYTES_MAX) +
                        " bytes: it is no population map");
    if (read == LineRead::Failed)
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    "the population map " + path + " could not be read: " + std::strerror(errno));
    if (map.sampleNames.empty())
        return fail(fault, IMPORT_BAD_INPUT, "the population map " + path + " lists no sample");
    return true;
}

bool checkMapCapacity(const PopulationMap& map, ImportFault& fault) {
    for (const std::string& name : map.populationNames) {
        // A name of exactly POP_NAME_MAX bytes still fits; the first longer one ends the check.
        if (name.size() <= static_cast<std::size_t>(POP_NAME_MAX)) continue;
        // The limit is one of bytes, as the input reader says: "Fjäll" is five letters but six bytes.
        bool ascii = std::all_of(name.begin(), name.end(), [](char ch) { return (ch & 0x80) == 0; });
        return fail(fault, IMPORT_BAD_INPUT,
                    "the population name \"" + quotedName(name) + "\" has " + std::to_string(name.size()) +
                        (ascii ? " characters" : " bytes") + ", more than the " + std::to_string(POP_NAME_MAX) +
                        " an input can hold" +
                        (ascii ? "" : ": the limit counts bytes, and a letter outside ASCII takes two or more") +
                        "; give it a shorter name in the map");
    }
    return true;
}

} // namespace zelvora
