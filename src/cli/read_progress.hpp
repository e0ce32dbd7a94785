// The reading of a VCF as `zelvora run` and `zelvora import-vcf` show it on standard error: a
// large file takes seconds to minutes, and a silent terminal looks hung. On a terminal a line
// redrawn in place (records read, where, time); off one a line every half minute; nothing quiet.
#pragma once

#include <chrono>
#include <string>

#include "cli/progress_display.hpp"
#include "vcf/vcf_reader.hpp"

namespace zelvora {

struct ReadDisplay {
    ProgressStyle style = ProgressStyle::None;
    std::chrono::steady_clock::time_point start;
    double lastShownSeconds = 0;
    std::string fileName; // as the console shows it
};

// Starts the clock and gives the hook for the reader (none when quiet).
ReadProgress startReadProgress(ReadDisplay& display, const std::string& path, bool quiet);

// The text of the line after `recordsRead` records, the last at contig:position.
std::string readProgressText(const ReadDisplay& display, long long recordsRead, const char* contig, long long position,
                             double elapsedSeconds);

// Ends the line drawn on a terminal.
void finishReadProgress(ReadDisplay& display);

} // namespace zelvora
