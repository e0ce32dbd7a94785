#include "vcf/targets_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

// A temporary file for the copy, in the system's temporary directory. It ends in the given
// file's name, whose suffix tells htslib how to read it (.bed counts from 0).
std::FILE* createCopy(const std::string& path, std::string& copyPath) {
    std::string suffix = "-" + std::filesystem::path(path).filename().string();
    std::string name = (std::filesystem::temp_directory_path() / ("zelvora-XXXXXX" + suffix)).string();
    int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return nullptr;
    copyPath = name;
    return fdopen(fd, "w");
}

// The lines read, checked and, when the file starts with a byte-order mark, copied without it.
bool scanLines(htsFile* in, const std::string& path, TargetsFile& targets, ImportFault& fault) {
    kstring_t text = KS_INITIALIZE;
    std::FILE* copy = nullptr;
    TargetForm fileForm = TargetForm::None;
    long long formLine = 0;
    bool ok = true;
    int status = 0;
    for (long long lineNumber = 1; ok && (status = hts_getline(in, KS_SEP_LINE, &text)) >= 0; ++lineNumber) {
        std::string line(text.s, text.l);
        if (lineNumber == 1 && dropByteOrderMark(line)) {
            copy = createCopy(path, targets.copyPath);
            if (copy == nullptr)
                ok = fail(fault, IMPORT_FILE_NOT_OPENED,
                          std::string("a copy of the targets file without its byte-order mark could not be made: ") +
                              std::strerror(errno));
        }
        if (copy != nullptr && (std::fputs(line.c_str(), copy) < 0 || std::fputc('\n', copy) < 0))
            ok = fail(fault, IMPORT_FILE_NOT_OPENED, "a copy of the targets file could not be written in full");
        if (!ok || line.empty() || line[0] == '#') continue;
        TargetForm form = formOf(line);
        if (fileForm == TargetForm::None) {
            fileForm = form;
            formLine = lineNumber;
        } else if (form != fileForm) {
            ok = fail(fault, IMPORT_BAD_INPUT,
                      "the targets file " + path + " mixes two forms: line " + std::to_string(lineNumber) + " is " +
                          formName(form) + ", line " + std::to_string(formLine) + " " + formName(fileForm) +
                          "; write every line in one form (a position P is the range P<TAB>P)");
        }
    }
    ks_free(&text);
    if (ok && status < -1)
        ok = fail(fault, IMPORT_BAD_INPUT, "the targets file " + path + " could not be read in full");
    if (copy != nullptr && std::fclose(copy) != 0 && ok)
        ok = fail(fault, IMPORT_FILE_NOT_OPENED, "a copy of the targets file could not be written in full");
    return ok;
}

} // namespace

bool checkTargetsFile(const std::string& path, TargetsFile& targets, ImportFault& fault) {
    targets.readPath = path;
    errno = 0;
    htsFile* in = hts_open(path.c_str(), "r");
    if (in == nullptr)
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    "the targets file " + path + " could not be opened: " + std::strerror(errno));
    bool ok = scanLines(in, path, targets, fault);
    hts_close(in);
    if (ok && !targets.copyPath.empty()) targets.readPath = targets.copyPath;
    return ok;
}

} // namespace zelvora
