#include "vcf/detail/targets_file.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/hts.h>

#include "vcf/detail/region_text.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

TargetsFile::~TargetsFile() {
    if (copyFd >= 0) close(copyFd);
    if (!copyPath.empty()) std::remove(copyPath.c_str());
}

namespace {

enum class TargetForm { None, Position, Range };

// Where field `n` of the line starts (fields are set off by single tabs), or npos.
std::size_t fieldStart(const std::string& line, int n) {
    std::size_t start = 0;
    for (int k = 0; k < n && start != std::string::npos; ++k) {
        start = line.find('\t', start);
        if (start != std::string::npos) ++start;
    }
    return start;
}

std::string fieldAt(const std::string& line, std::size_t start) {
    std::size_t tab = line.find('\t', start);
    return line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Whether htslib reads a number at `start`: its parser passes over blanks (tabs too, so an empty
// field takes the next one's number), reads a number of its many forms (-5, 1e3, 2k) and must
// then meet a tab or the line's end.
bool htslibReadsNumber(const std::string& line, std::size_t start) {
    if (start == std::string::npos) return false;
    const char* from = line.c_str() + start;
    char* end = nullptr;
    hts_parse_decimal(from, &end, 0);
    return end != from && (*end == '\t' || *end == '\0');
}

enum class PositionRead { Read, NoNumber, TooLarge };

// The number htslib reads at `start`, when it is of digits alone after any blanks; a number of
// another form (a sign, an exponent) is refused, since htslib reads a negative one as a position
// that fails an assertion and a large one wrapped around.
PositionRead readPosition(const std::string& line, std::size_t start, long long& value) {
    value = 0;
    if (start == std::string::npos) return PositionRead::NoNumber;
    std::size_t k = start;
    while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    std::size_t firstDigit = k;
    bool tooLarge = false;
    for (; k < line.size() && isDigit(line[k]); ++k) {
        value = value * 10 + (line[k] - '0');
        tooLarge = tooLarge || value > SEARCHABLE_POS_MAX;
        if (tooLarge) value = 0;
    }
    if (k == firstDigit || (k < line.size() && line[k] != '\t')) return PositionRead::NoNumber;
    return tooLarge ? PositionRead::TooLarge : PositionRead::Read;
}

// htslib takes a line for a range when a number stands as its third field; anything else there
// is ignored.
TargetForm formOf(const std::string& line) {
    return htslibReadsNumber(line, fieldStart(line, 2)) ? TargetForm::Range : TargetForm::Position;
}

const char* formName(TargetForm form) { return form == TargetForm::Range ? "CHR<TAB>FROM<TAB>TO" : "CHR<TAB>POS"; }

bool endsWith(const std::string& text, const char* end) {
    std::size_t n = std::strlen(end);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// A name that ends in .bed (or .bed.gz) tells htslib that the file counts FROM from 0.
bool isBedName(const std::string& path) { return endsWith(path, ".bed") || endsWith(path, ".bed.gz"); }

// The file's lines, bgzipped or gzipped or not, as htslib reads them.
struct TargetLines {
    BGZF* file = nullptr;
    BoundedLines lines;
    explicit TargetLines(const std::string& path) : file(bgzf_open(path.c_str(), "r")) {
        lines.readBlock = [this](char* into, std::size_t size) {
            return static_cast<long long>(bgzf_read(file, into, size));
        };
    }
    ~TargetLines() {
        if (file != nullptr) bgzf_close(file);
    }
    TargetLines(const TargetLines&) = delete;
    TargetLines& operator=(const TargetLines&) = delete;
};

// What htslib reads otherwise than a user means: it takes a byte-order mark for a part of the
// first name, stops at a blank line, and after a comment on the first line reads every line as
// a range.
struct TargetsScan {
    bool marked = false;
    bool blank = false;
    bool comment = false;
    bool lastCr = false; // a last line without LF that ends in CR, which htslib keeps in its field
};

// The CR of a CR LF line end whose LF the file's last line lacks.
bool dropLastCr(std::string& line) {
    if (line.empty() || line.back() != '\r') return false;
    line.pop_back();
    return true;
}

bool checkPosition(const std::string& line, std::size_t start, const std::string& where, ImportFault& fault) {
    long long value = 0;
    PositionRead read = readPosition(line, start, value);
    std::string field = start == std::string::npos ? "" : fieldAt(line, start);
    if (read == PositionRead::TooLarge)
        return fail(fault, IMPORT_BAD_INPUT,
                    where + ": the position " + quotedName(field) + " is past " + std::to_string(SEARCHABLE_POS_MAX) +
                        ", the largest htslib can look up");
    if (read == PositionRead::NoNumber)
        return fail(fault, IMPORT_BAD_INPUT,
                    where + ": the position \"" + quotedName(field) + "\" is not a whole number (digits only)");
    return true;
}

// Every line that is no comment has a tab, whole-number positions, and all are of one form.
bool scanLines(TargetLines& in, const std::string& path, TargetsScan& scan, ImportFault& fault) {
    TargetForm fileForm = TargetForm::None;
    long long formLine = 0;
    std::string line;
    LineRead read = LineRead::Line;
    long long lineNumber = 1;
    for (; (read = in.lines.next(line)) == LineRead::Line; ++lineNumber) {
        if (lineNumber == 1) scan.marked = dropByteOrderMark(line);
        scan.lastCr = dropLastCr(line) || scan.lastCr;
        std::string where = "the targets file " + path + " line " + std::to_string(lineNumber);
        int control = firstControlByte(line, "\t");
        if (control >= 0)
            return fail(fault, IMPORT_BAD_INPUT,
                        where + " holds the control byte " + std::string(1, static_cast<char>(control)) +
                            ": a targets file is text, of CHR<TAB>POS or CHR<TAB>FROM<TAB>TO lines");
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
        if (line[0] == '\t') return fail(fault, IMPORT_BAD_INPUT, where + " has no CHR before its first tab");
        TargetForm form = formOf(line);
        if (!checkPosition(line, fieldStart(line, 1), where, fault) ||
            (form == TargetForm::Range && !checkPosition(line, fieldStart(line, 2), where, fault)))
            return false;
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
    if (read == LineRead::TooLong)
        return fail(fault, IMPORT_BAD_INPUT,
                    "the targets file " + path + " line " + std::to_string(lineNumber) + " is longer than " +
                        std::to_string(LINE_BYTES_MAX) + " bytes: it is no targets file");
    if (read == LineRead::Failed)
        return fail(fault, IMPORT_BAD_INPUT, "the targets file " + path + " could not be read in full");
    // htslib would take a file of no target for a fault of its own (and keep a buffer of it).
    if (fileForm == TargetForm::None)
        return fail(fault, IMPORT_BAD_INPUT,
                    "the targets file " + path + " names no target: expected CHR<TAB>POS or CHR<TAB>FROM<TAB>TO lines");
    return true;
}

// The line as htslib is to read it from the copy. The copy's name cannot tell htslib that a BED
// file counts FROM from 0, so its FROM is written counted from 1 (htslib adds that one itself
// when it reads a BED file, in either line form).
std::string copiedLine(const std::string& line, bool bed) {
    if (!bed) return line;
    long long from = 0, to = 0;
    readPosition(line, fieldStart(line, 1), from);
    if (formOf(line) == TargetForm::Range) readPosition(line, fieldStart(line, 2), to);
    else to = from;
    return line.substr(0, line.find('\t')) + "\t" + std::to_string(from + 1) + "\t" + std::to_string(to);
}

// The system's temporary folder: TMPDIR when it names a folder that takes a file, /tmp otherwise.
int createTemporaryFile(std::string& name) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::vector<std::string> folders;
    if (tmpdir != nullptr && *tmpdir != '\0') folders.emplace_back(tmpdir);
    folders.emplace_back(P_tmpdir);
    for (const std::string& folder : folders) {
        name = folder + "/zelvora-XXXXXX-targets";
        int fd = mkstemps(name.data(), static_cast<int>(std::strlen("-targets")));
        if (fd >= 0) return fd;
    }
    name.clear();
    return -1;
}

// A memory file htslib opens through /proc/self/fd; where the system has none, a temporary file.
bool createCopy(TargetsFile& targets) {
    int fd = memfd_create("zelvora-targets", MFD_CLOEXEC);
    if (fd >= 0) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (access(path.c_str(), R_OK) == 0) {
            targets.copyFd = fd;
            targets.readPath = path;
            return true;
        }
        close(fd);
    }
    fd = createTemporaryFile(targets.copyPath);
    if (fd < 0) return false;
    targets.copyFd = fd;
    targets.readPath = targets.copyPath;
    return true;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The lines that name targets, without a byte-order mark, for htslib to read in their place.
bool writeCopy(const std::string& path, TargetsFile& targets, ImportFault& fault) {
    if (!createCopy(targets))
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    std::string("a copy of the targets file could not be made: ") + std::strerror(errno));
    bool bed = isBedName(path);
    TargetLines in(path);
    bool written = in.file != nullptr;
    std::string line, text;
    LineRead read = LineRead::Line;
    for (long long lineNumber = 1; written && (read = in.lines.next(line)) == LineRead::Line; ++lineNumber) {
        if (lineNumber == 1) dropByteOrderMark(line);
        dropLastCr(line);
        if (line.empty() || line[0] == '#') continue;
        text += copiedLine(line, bed) + "\n";
        if (text.size() >= (std::size_t{1} << 16)) {
            written = writeAll(targets.copyFd, text);
            text.clear();
        }
    }
    written = written && read == LineRead::End && writeAll(targets.copyFd, text);
    if (!written) return fail(fault, IMPORT_FILE_NOT_OPENED, "a copy of the targets file could not be written in full");
    return true;
}

} // namespace

bool checkTargetsFile(const std::string& path, TargetsFile& targets, ImportFault& fault) {
    targets.readPath = path;
    TargetsScan scan;
    {
        errno = 0;
        TargetLines in(path);
        if (in.file == nullptr)
            return fail(fault, IMPORT_FILE_NOT_OPENED,
                        "the targets file " + path + " could not be opened: " + std::strerror(errno));
        if (!scanLines(in, path, scan, fault)) return false;
    }
    return !(scan.marked || scan.blank || scan.comment || scan.lastCr) || writeCopy(path, targets, fault);
}

} // namespace zelvora
