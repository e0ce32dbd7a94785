// The one-pass packing of a table against htslib's own two passes: the same compressed bytes as
// its BGZF writer, and the same index as tabix builds by reading the compressed file back, on
// tables whose rows straddle blocks and batches, end exactly on a block's end, or cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <htslib/bgzf.h>
#include <htslib/tbx.h>

#include "run/detail/table_packing.hpp"
#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::TempDir;

// The whole inflated text of a BGZF file (an index is one too).
std::string inflated(const std::filesystem::path& file) {
    BGZF* in = bgzf_open(file.c_str(), "r");
    if (in == nullptr) return "(none)";
    std::string text;
    char buffer[65536];
    ssize_t read = 0;
    while ((read = bgzf_read(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(read));
    bgzf_close(in);
    return text;
}

// What the table was packed as before: htslib's writer on `threads` threads, "#" first.
void htslibPacked(const std::string& plain, const std::filesystem::path& packed, int threads) {
    BGZF* out = bgzf_open(packed.c_str(), "w1");
    ASSERT_NE(out, nullptr);
    if (threads > 1) bgzf_mt(out, threads, 256);
    ASSERT_EQ(bgzf_write(out, "#", 1), 1);
    ASSERT_EQ(bgzf_write(out, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    ASSERT_EQ(bgzf_close(out), 0);
}

tbx_conf_t confOf(const TabixColumns& columns) {
    tbx_conf_t conf = tbx_conf_gff;
    conf.preset = columns.zeroBased ? TBX_GENERIC | TBX_UCSC : TBX_GENERIC;
    conf.sc = columns.seq;
    conf.bc = columns.begin;
    conf.ec = columns.end;
    conf.meta_char = '#';
    conf.line_skip = 0;
    return conf;
}

// Rows of `chrom` at 100, 200, ... each padded so that, with the header, the stream's bytes are
// `total` and one row ends exactly where each block of 0xff00 bytes does.
std::string rowsFilling(const std::string& header, std::size_t total) {
    std::string text = header;
    long long position = 0;
    std::size_t streamAt = 1 + text.size();
    while (streamAt < total) {
        position += 100;
        std::string row = (position <= 20000 ? "chr1\t" : "chr2\t") + std::to_string(position) + "\t0.25\n";
        const std::size_t boundary = (streamAt / BGZF_BLOCK_SIZE + 1) * BGZF_BLOCK_SIZE;
        const std::size_t limit = std::min(boundary, total);
        if (limit - streamAt < 2 * row.size() + 2) row.insert(row.size() - 1, limit - streamAt - row.size(), 'x');
        text += row;
        streamAt += row.size();
    }
    return text;
}

TEST(TablePacking, GivesHtslibsBytesAndTabixsIndex) {
    const std::string sitesHeader = "chrom\tposition\tfst_w\n";
    const std::string windowsHeader = "chrom\tstart\tend\tname\n";
    std::string sites = sitesHeader;
    for (int row = 1; row <= 60000; ++row)
        sites += (row <= 25000 ? "chr2\t" : "chr10\t") + std::to_string(row * 37) + "\t0.0" + std::to_string(row % 997) + "\n";
    const struct {
        const char* name;
        std::string plain;
        TabixColumns columns;
    } cases[] = {
        {"sites over many blocks and batches", sites, {1, 2, 2, false}},
        {"rows ending on blocks' ends, the stream too", rowsFilling(sitesHeader, 5 * BGZF_BLOCK_SIZE), {1, 2, 2, false}},
        {"rows ending on blocks' ends, the last block short", rowsFilling(sitesHeader, 5 * BGZF_BLOCK_SIZE + 300), {1, 2, 2, false}},
        {"BED intervals from 0, overlapping", windowsHeader + "chr1\t0\t1\ta\nchr1\t0\t5000\tb\nchr1\t10\t20\tc\nchr3\t0\t9\td\n",
         {1, 2, 3, true}},
        {"1-based windows, a row without numbers", windowsHeader + "chr1\t1\t100\ta\nchr1\tNA\tNA\tb\nchr1\t51\t150\tc\n",
         {1, 2, 3, false}},
        {"the header alone", sitesHeader, {1, 2, 2, false}},
        {"no index asked for", sites, {0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        for (int threads : {1, 3, 15}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            TempDir dir;
            testing::writeFile(dir / "table.tsv", c.plain);
            ASSERT_EQ(packTable((dir / "table.tsv").string(), (dir / "table.tsv.gz").string(), c.columns,
                                (dir / "table.tsv.gz.tbi").string(), threads),
                      PackOutcome::packed);
            htslibPacked(c.plain, dir / "htslib.tsv.gz", threads);
            EXPECT_EQ(testing::readFile(dir / "table.tsv.gz"), testing::readFile(dir / "htslib.tsv.gz"));
            EXPECT_EQ(inflated(dir / "table.tsv.gz"), "#" + c.plain);
            if (c.columns.seq == 0) {
                EXPECT_FALSE(std::filesystem::exists(dir / "table.tsv.gz.tbi"));
                continue;
            }
            const tbx_conf_t conf = confOf(c.columns);
            ASSERT_EQ(tbx_index_build3((dir / "htslib.tsv.gz").c_str(), (dir / "htslib.tbi").c_str(), 0, 1, &conf), 0);
            EXPECT_EQ(inflated(dir / "table.tsv.gz.tbi"), inflated(dir / "htslib.tbi"));
        }
    }
}

// Rows out of order are packed all the same, and no index is left.
TEST(TablePacking, RowsOutOfOrderArePackedWithoutAnIndex) {
    const struct {
        const char* name;
        std::string plain;
    } cases[] = {
        {"positions going back", "chrom\tposition\nchr1\t500\nchr1\t100\n"},
        {"a contig coming back", "chrom\tposition\nchr1\t100\nchr2\t100\nchr1\t500\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::writeFile(dir / "table.tsv", c.plain);
        EXPECT_EQ(packTable((dir / "table.tsv").string(), (dir / "table.tsv.gz").string(), {1, 2, 2, false},
                            (dir / "table.tsv.gz.tbi").string(), 4),
                  PackOutcome::outOfOrder);
        EXPECT_EQ(inflated(dir / "table.tsv.gz"), "#" + c.plain);
        EXPECT_FALSE(std::filesystem::exists(dir / "table.tsv.gz.tbi"));
    }
}

// A table that cannot be read, or a packed file that cannot be made, leaves nothing behind.
TEST(TablePacking, AFailureLeavesNothing) {
    TempDir dir;
    testing::writeFile(dir / "table.tsv", "chrom\tposition\nchr1\t1\n");
    EXPECT_EQ(packTable((dir / "missing.tsv").string(), (dir / "a.gz").string(), {1, 2, 2, false},
                        (dir / "a.gz.tbi").string(), 2),
              PackOutcome::failed);
    EXPECT_EQ(packTable((dir / "table.tsv").string(), (dir / "no-such-folder" / "b.gz").string(), {1, 2, 2, false},
                        (dir / "b.gz.tbi").string(), 2),
              PackOutcome::failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.gz"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.gz.tbi"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.gz.tbi"));
}

} // namespace
} // namespace zelvora
