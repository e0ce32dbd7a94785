#include "tables/alleles_table.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "numeric/undefined_value.hpp"
#include "support/test_support.hpp"
#include "tables/table_check.hpp"

namespace {

constexpr int A = 1, C = 2, G = 3, GAP = 5;

struct Fixture {
    std::unique_ptr<zelvora::AlleleTable> alleles = std::make_unique<zelvora::AlleleTable>();
    std::unique_ptr<zelvora::SiteAlleleStats> stats = std::make_unique<zelvora::SiteAlleleStats>();
    zelvora::PopNames popName{};
    zelvora::Slots<int, zelvora::MAX_SITES> sitePos{};
};

// Two populations of one name. Site 1 (position 57): A and G polymorphic, the second
// population's theta left undefined. Site 2 (position 103): every scored copy C, the second
// population not scored, a gap with pbar 0 that gets no row.
std::unique_ptr<Fixture> twoSites() {
    auto f = std::make_unique<Fixture>();
    f->popName[1] = {'l', 'a', 'k', 'e', '\0'};
    f->popName[2] = {'l', 'a', 'k', 'e', '\0'};
    f->sitePos[1] = 57;
    f->sitePos[2] = 103;
    zelvora::AlleleTable& t = *f->alleles;
    zelvora::SiteAlleleStats& st = *f->stats;
    t.nScored[1][1] = 8;
    t.nScored[2][1] = 6;
    t.nScored[1][2] = 8;
    t.nScored[2][2] = 0;
    t.freq[A][1][1] = 0.6875;
    t.freq[A][2][1] = 1.0 / 3.0;
    t.freq[G][1][1] = 0.3125;
    t.freq[G][2][1] = 2.0 / 3.0;
    t.freq[C][1][2] = 1.0;
    for (int s = 1; s <= 2; ++s) st.df[s] = 1;
    for (int k : {A, G}) {
        st.polymorphic[k][1] = true;
        st.chiSq[k][1] = 3.4921;
        st.prob[k][1] = 0.0615;
        st.fstAllele[k][1] = 0.1247;
    }
    st.pbar[A][1] = 0.5357142857142857;
    st.pbar[G][1] = 0.4642857142857143;
    st.thetaAllele[A][1] = 0.0308;
    st.thetaAllele[G][1] = zelvora::UNDEFINED;
    st.pbar[C][2] = 1.0;
    st.pbar[GAP][2] = 0.0;
    return f;
}

std::string written(const Fixture& f, std::FILE* file) {
    EXPECT_TRUE(zelvora::writeAllelesTable(file, 2, f.sitePos, 2, f.popName, *f.alleles, *f.stats));
    return zelvora::testing::streamText(file);
}

TEST(AllelesTable, ARowPerAllelePresentWithNaForWhatIsNotComputed) {
    auto f = twoSites();
    std::FILE* file = std::tmpfile();
    EXPECT_EQ(written(*f, file),
              "site\tposition\tallele\tpbar\tchi_square\tdf\tprob\tfst\ttheta\tfreq_lake\tfreq_lake_2\n"
              "1\t57\tA\t0.5357142857142857\t3.4921\t1\t0.0615\t0.1247\t0.0308\t0.6875\t0.3333333333333333\n"
              "1\t57\tG\t0.4642857142857143\t3.4921\t1\t0.0615\t0.1247\tNA\t0.3125\t0.6666666666666666\n"
              // Fixed for C: no Fst, chi-square, probability or theta; the unscored population
              // has no frequency. pbar and df are what they are.
              "2\t103\tC\t1\tNA\t1\tNA\tNA\tNA\t1\tNA\n");
    std::fclose(file);
}

TEST(AllelesTable, LoadsWithPythonCsvWithTheExpectedColumnsAndTypes) {
    auto f = twoSites();
    zelvora::testing::TempDir dir;
    const std::string path = (dir / "alleles.tsv").string();
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    written(*f, file);
    std::fclose(file);
    EXPECT_EQ(zelvora::testing::checkTableWithPython(path, zelvora::testing::allelesTableColumns()), 0);
}

} // namespace
