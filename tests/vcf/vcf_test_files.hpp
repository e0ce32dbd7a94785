// Small VCF files for the importer's tests, written as plain text and, where a test needs the
// other containers, bgzipped, indexed or converted to BCF through htslib.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <htslib/bgzf.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include "support/test_support.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora::testing {

// A VCF 4.2 header with contigs 1 and 2, GT declared, and the given samples.
inline std::string vcfHeader(const std::vector<std::string>& samples) {
    std::string text = "##fileformat=VCFv4.2\n##contig=<ID=1,length=100000>\n##contig=<ID=2,length=100000>\n"
                       "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                       "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (const std::string& sample : samples) text += "\t" + sample;
    return text + "\n";
}

// One record line: CHROM POS REF ALT and the calls, GT only.
inline std::string vcfRecord(const std::string& contig, long long pos, const std::string& ref, const std::string& alt,
                             const std::vector<std::string>& calls) {
    std::string text = contig + "\t" + std::to_string(pos) + "\t.\t" + ref + "\t" + alt + "\t.\tPASS\t.\tGT";
    for (const std::string& call : calls) text += "\t" + call;
    return text + "\n";
}

inline void writeBgzipped(const std::filesystem::path& file, const std::string& text) {
    BGZF* out = bgzf_open(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(bgzf_close(out), 0);
}

// FILE.tbi, or FILE.csi when `csi`.
inline void writeTabixIndex(const std::filesystem::path& file, bool csi = false) {
    ASSERT_EQ(tbx_index_build(file.c_str(), csi ? 14 : 0, &tbx_conf_vcf), 0);
}

// The same records as BCF with a .csi index beside it.
inline void writeIndexedBcf(const std::filesystem::path& vcf, const std::filesystem::path& bcf) {
    htsFile* in = hts_open(vcf.c_str(), "r");
    ASSERT_NE(in, nullptr);
    bcf_hdr_t* header = bcf_hdr_read(in);
    htsFile* out = hts_open(bcf.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(bcf_hdr_write(out, header), 0);
    bcf1_t* record = bcf_init();
    while (bcf_read(in, header, record) == 0) ASSERT_EQ(bcf_write(out, header, record), 0);
    bcf_destroy(record);
    bcf_hdr_destroy(header);
    hts_close(in);
    ASSERT_EQ(hts_close(out), 0);
    ASSERT_EQ(bcf_index_build(bcf.c_str(), 14), 0);
}

struct ImportRun {
    int status;
    std::string messages;
    bool outputExists;
    std::string output;
};

// Runs the importer on the given options and keeps what it said and wrote.
inline ImportRun runImport(const VcfImportOptions& options) {
    std::FILE* messages = std::tmpfile();
    ImportRun run{};
    run.status = importVcf(options, messages);
    run.messages = streamText(messages);
    std::fclose(messages);
    run.outputExists = std::filesystem::exists(options.outputPath);
    if (run.outputExists) run.output = readFile(options.outputPath);
    return run;
}

// Files in `dir` other than those named: what an import left behind.
inline std::vector<std::string> otherFiles(const std::filesystem::path& dir, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        bool isKnown = false;
        for (const std::string& k : known) isKnown = isKnown || k == name;
        if (!isKnown) others.push_back(name);
    }
    return others;
}

} // namespace zelvora::testing
