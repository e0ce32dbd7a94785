#include "vcf/targets_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <strings.h>
#include <unistd.h>

#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/kstring.h>

#include "vcf/text_lines.hpp"

namespace zelvora {

TargetsFile::~TargetsFile() {
    if (!copyPath.empty()) std::remove(copyPath.c_str());
}

namespace {

enum class TargetForm { None, Position, Range };

// htslib reads the third field as TO when it is a number; anything else there is ignored.
TargetForm formOf(const std::string& line) {
    std::size_t first = line.find('\t');
    if (first == std::string::npos) return TargetForm::Position;
    std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos) return TargetForm::Position;
    char start = second + 1 < line.size() ? line[second + 1] : '\0';
    return start >= '0' && start <= '9' ? TargetForm::Range : TargetForm::Position;
}

const char* formName(TargetForm form) { return form == TargetForm::Range ? "CHR<TAB>FROM<TAB>TO" : "CHR<TAB>POS"; }

bool endsWith(const std::string& text, const char* end) {
    std::size_t n = std::strlen(end);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// A temporary file for the copy, in the system's temporary directory. A name that ends in .bed
// (or .bed.gz) tells htslib that the file counts from 0; the copy's name says the same.
std::FILE* createCopy(const std::string& path, std::string& copyPath) {
    std::string suffix = endsWith(path, ".bed") || endsWith(path, ".bed.gz") ? "-targets.bed" : "-targets";
    std::string name = (std::filesystem::temp_directory_path() / ("zelvora-XXXXXX" + suffix)).string();
    int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return nullptr;
    copyPath = name;
    return fdopen(fd, "w");
}

// The file's lines as htslib reads them: bgzipped or not, CR LF as LF.
struct LineReader {
    htsFile* file = nullptr;
    kstring_t text = KS_INITIALIZE;
    int status = 0;
    explicit LineReader(const std::string& path) : file(hts_open(path.c_str(), "r")) {}
    ~LineReader() {
        ks_free(&text);
        if (file != nullptr) hts_close(file);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    bool next(std::string& line) {
        status = hts_getline(file, KS_SEP_LINE, &text);
        if (status < 0) return false;
        line.assign(text.s, text.l);
        return true;
    }
    bool failed() const { return status < -1; }
};

// What htslib reads otherwise than a user means: it takes a byte-order mark for a part of the
// first name, stops at a blank line, and after a comment on the first line reads every line as
// a range.
struct TargetsScan {
    bool marked = false;
    bool blank = false;
    bool comment = false;
};

// Every line that is no comment has a tab, and all are of one form.
bool scanLines(LineReader& in, const std::string& path, TargetsScan& scan, ImportFault& fault) {
    TargetForm fileForm = TargetForm::None;
    long long formLine = 0;
    std::string line;
    for (long long lineNumber = 1; in.next(line); ++lineNumber) {
        if (lineNumber == 1) scan.marked = dropByteOrderMark(line);
        std::string where = "the targets file " + path + " line " + std::to_string(lineNumber);
        if (line.empty()) {
            scan.blank = true;
            continue;
        }
        if (line[0] == '#') {
            scan.comment = true;
            continue;
        }
        if (line.find('\t') == std::string::npos)
            return fail(fault, IMPORT_BAD_INPUT,
                        where + " has no tab: expected CHR<TAB>POS or CHR<TAB>FROM<TAB>TO (a tab between the fields)");
        TargetForm form = formOf(line);
        if (fileForm == TargetForm::None) {
            fileForm = form;
            formLine = lineNumber;
        } else if (form != fileForm) {
            return fail(fault, IMPORT_BAD_INPUT,
                        "the targets file " + path + " mixes two forms: line " + std::to_string(lineNumber) + " is " +
                            formName(form) + ", line " + std::to_string(formLine) + " " + formName(fileForm) +
                            "; write every line in one form (a position P is the range P<TAB>P)");
        }
    }
    if (in.failed()) return fail(fault, IMPORT_BAD_INPUT, "the targets file " + path + " could not be read in full");
    return true;
}

// The lines that name targets, without a byte-order mark, for htslib to read in their place.
bool writeCopy(const std::string& path, TargetsFile& targets, ImportFault& fault) {
    std::FILE* copy = createCopy(path, targets.copyPath);
    if (copy == nullptr)
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    std::string("a copy of the targets file could not be made: ") + std::strerror(errno));
    LineReader in(path);
    bool written = in.file != nullptr;
    std::string line;
    for (long long lineNumber = 1; written && in.next(line); ++lineNumber) {
        if (lineNumber == 1) dropByteOrderMark(line);
        if (!line.empty() && line[0] != '#') written = std::fputs(line.c_str(), copy) >= 0 && std::fputc('\n', copy) >= 0;
    }
    written = std::fclose(copy) == 0 && written && !in.failed();
    if (!written) return fail(fault, IMPORT_FILE_NOT_OPENED, "a copy of the targets file could not be written in full");
    targets.readPath = targets.copyPath;
    return true;
}

} // namespace

bool checkTargetsFile(const std::string& path, TargetsFile& targets, ImportFault& fault) {
    targets.readPath = path;
    TargetsScan scan;
    {
        errno = 0;
        LineReader in(path);
        if (in.file == nullptr)
            return fail(fault, IMPORT_FILE_NOT_OPENED,
                        "the targets file " + path + " could not be opened: " + std::strerror(errno));
        if (!scanLines(in, path, scan, fault)) return false;
    }
    return !(scan.marked || scan.blank || scan.comment) || writeCopy(path, targets, fault);
}

} // namespace zelvora
