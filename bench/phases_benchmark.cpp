// The phases of the permutation test, each on its own, on the data of one input file:
//   zelvora_bench INPUT [benchmark flags] >/dev/null
// The table goes to standard error; the program's own console lines go to standard output.
// Written against the interfaces every version of the program has, so that the same file
// measures an older checkout too (see bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#if __has_include("permutation/genotype_planes.hpp")
// The in-memory test: shuffles drawn once, sites tallied from bit planes, values stored without
// text, points by selection, and the whole test on 1 and on every thread.
#include <cstdio>
#include <iostream>
#include <memory>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "base/input_reader.hpp"
#include "base/run_data.hpp"
#include "permutation/permutation_loop.hpp"
#include "permutation/result_format.hpp"
#if __has_include("permutation/shuffle_statistics.hpp")
#include "permutation/shuffle_statistics.hpp"
#endif

namespace {

using namespace zelvora;

// The run's tables and test, made once for all benchmarks.
struct BenchRun {
    RunData tables;
    PermutationTest test;
    PermutationTest shuffled; // 100 shuffles run, for the benchmarks of one shuffle's site loop
    bool shuffledReady = false;
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
};
BenchRun* bench = nullptr;

bool loadInput(const char* path) {
    bench->in = std::fopen(path, "r");
    bench->out = std::tmpfile();
    if (bench->in == nullptr || bench->out == nullptr) return false;
    InputFault fault{};
    RunData& tables = bench->tables;
    if (!checkInputFile(bench->in, tables.sites, fault) || !firstPass(bench->in, bench->out, tables, nullptr, fault) ||
        !readShuffleInput(bench->in, tables.sites, tables.populations, bench->test.input, fault)) {
        std::fprintf(stderr, "%s: %s\n", path, fault.text.c_str());
        return false;
    }
    drawShuffles(bench->test.input.labelOf, 100, -2, bench->test.deck);
    return true;
}

void BM_DrawShuffles(benchmark::State& state) {
    ShuffleDeck deck;
    for (auto _ : state) drawShuffles(bench->test.input.labelOf, 100, -2, deck);
    state.SetItemsProcessed(state.iterations() * 100);
}

void BM_TallySites(benchmark::State& state) {
    const ShuffleInput& input = bench->test.input;
    ShuffleWorker worker;
    sizeWorker(worker, input.nPop, input.planes.nWords);
    int n = 0;
    for (auto _ : state) {
        n = n % 100 + 1;
        buildPopulationMasks(input.planes, bench->test.deck.shuffle(n), input.nPop, worker.mask);
        for (int s = 1; s <= input.planes.nSites; ++s) tallySite(input.planes, s, worker.mask.data(), input.nPop, worker.counts.data());
        benchmark::DoNotOptimize(worker.counts.data());
    }
    state.SetItemsProcessed(state.iterations() * input.planes.nSites);
    state.SetLabel(tallyKernelName());
}

void BM_TallySitesPlain(benchmark::State& state) {
    const ShuffleInput& input = bench->test.input;
    ShuffleWorker worker;
    sizeWorker(worker, input.nPop, input.planes.nWords);
    int n = 0;
    for (auto _ : state) {
        n = n % 100 + 1;
        for (int s = 1; s <= input.planes.nSites; ++s)
            tallySiteReference(input.planes, s, bench->test.deck.shuffle(n), input.nPop, worker.counts.data());
        benchmark::DoNotOptimize(worker.counts.data());
    }
    state.SetItemsProcessed(state.iterations() * input.planes.nSites);
}

void BM_StoredValues(benchmark::State& state) {
    double value = 0.0123456789;
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) benchmark::DoNotOptimize(resultValueAsStored(value += 1.0e-7));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// The whole test, 1000 shuffles, on state.range(0) threads (0: every CPU).
void runWholeTest(benchmark::State& state, bool referenceKernel) {
    for (auto _ : state) {
        PermutationTest test;
        test.options.nShuffles = 1000;
        test.options.referenceKernel = referenceKernel;
        test.options.threads = state.range(0) == 0 ? availableCpus() : static_cast<int>(state.range(0));
        test.input = bench->test.input;
        runShuffles(test, bench->tables.observed.obsFst, bench->tables.observed.obsTheta, {});
        benchmark::DoNotOptimize(test.summary.fstP.data());
#if __has_include("permutation/two_allele_sums.hpp")
        // How often the guard sends a two-allele site the site formulas' way.
        state.counters["two_allele_values"] = static_cast<double>(test.guardedValues);
        state.counters["guard_taken"] = static_cast<double>(test.guardTaken);
#endif
    }
    state.SetItemsProcessed(state.iterations() * 1000 * bench->test.input.planes.nSites);
}

void BM_WholeTest(benchmark::State& state) { runWholeTest(state, false); }

// The same with every shuffle through the site formulas themselves, the fused kernel's reference.
void BM_WholeTestSiteFormulas(benchmark::State& state) { runWholeTest(state, true); }

#if __has_include("permutation/shuffle_statistics.hpp")
// The shuffle job's loop over every site of one shuffle, in parts: state.range(0) = 0 the tally
// alone, 1 the tally and the site values, 2 with the values as stored too (the whole loop body).
// The differences are each part's cost; the minimum over --benchmark_repetitions is the steadiest
// figure on a shared machine.
void BM_SiteLoop(benchmark::State& state) {
    PermutationTest& test = bench->shuffled;
    if (!bench->shuffledReady) {
        test.options.nShuffles = 100;
        test.input = bench->test.input;
        runShuffles(test, bench->tables.observed.obsFst, bench->tables.observed.obsTheta, {});
        bench->shuffledReady = true;
    }
    const ShuffleInput& input = test.input;
    ShuffleWorker worker;
    sizeWorker(worker, input.nPop, input.planes.nWords);
    const int parts = static_cast<int>(state.range(0));
    int n = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        n = n % 100 + 1;
        buildPopulationMasks(input.planes, test.deck.shuffle(n), input.nPop, worker.mask);
        for (int s = 1; s <= input.planes.nSites; ++s) {
            tallySite(input.planes, s, worker.mask.data(), input.nPop, worker.counts.data());
            if (parts == 0) continue;
            ShuffleSiteValues values;
            fusedSiteValues(test, s, worker.counts.data(), worker, values);
            if (parts == 1) {
                sink += static_cast<float>(values.fst + values.theta);
                continue;
            }
            sink += resultValueAsStored(values.fst) + resultValueAsStored(values.theta);
        }
        benchmark::DoNotOptimize(worker.counts.data());
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * input.planes.nSites);
}
#endif

} // namespace

#if __has_include("permutation/shuffle_statistics.hpp")
BENCHMARK(BM_SiteLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_DrawShuffles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TallySites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TallySitesPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoredValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeTest)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeTestSiteFormulas)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelvora_bench INPUT [benchmark flags] >/dev/null\n");
        return 2;
    }
    const std::unique_ptr<BenchRun> made = std::make_unique<BenchRun>();
    bench = made.get();
    if (!loadInput(argv[1])) return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

#else // a checkout with the shuffle files: its own phases

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <numeric>

#include "fstats/fstats.hpp"
#include "numeric/uniform_random.hpp"
#include "permutation/scratch_files.hpp"
#include "permutation/shuffle.hpp"
#include "permutation/thresholds.hpp"
#if __has_include("base/run_data.hpp") // one folder per layer, the result store in one file
#include "base/allele_table.hpp"
#include "base/input_reader.hpp"
#include "base/run_data.hpp"
#include "permutation/permutation_loop.hpp"
#include "permutation/result_store.hpp"
#define ZELVORA_HAS_RESULT_STORE 1
#else
#include "permutation/permutation_engine.hpp"
#include "run/allele_table.hpp"
#include "run/input_reader.hpp"
#include "run/tables.hpp"
#endif
#if __has_include("permutation/key_sort.hpp")
#include "permutation/key_sort.hpp"
#define ZELVORA_HAS_KEY_SORT 1
#endif
#if __has_include("permutation/shuffle_tally.hpp")
#include "permutation/shuffle_tally.hpp"
#define ZELVORA_HAS_TALLY_WIDTHS 1
#endif

namespace {

using namespace zelvora;

// The run's tables, static for their size.
PopulationList populations;
GenotypeTally observed;
ShuffledData shuffled;
AlleleTable shuffledAlleles;
PermutationResults results;
std::FILE* outFile = nullptr;

bool loadInput(const char* path) {
    std::FILE* in = std::fopen(path, "r");
    outFile = std::tmpfile();
    if (in == nullptr || outFile == nullptr) return false;
    InputFault fault{};
    if (!checkInputFile(in, fault) || !readInputFile(in, outFile, populations, observed, fault) ||
        !loadIndividuals(in, populations.nPop, populations.popName, shuffled, fault)) {
        std::fprintf(stderr, "%s: %s\n", path, fault.text.c_str());
        return false;
    }
    std::fclose(in);
    return true;
}

void clearShuffleTables() {
    shuffled.tally = GenotypeTally{};
    shuffled.shuffledSampleSize = {};
    shuffledAlleles = AlleleTable{};
}

// Shuffle numbers 1, 2, ... as the loop takes them, so the stream goes on rather than restarting.
int nextPermNo(int& permNo) {
    permNo = permNo % N_PERMUTATIONS + 1;
    return permNo;
}

void BM_DrawKeys(benchmark::State& state) {
    std::int32_t randomState = -2;
    for (auto _ : state)
        for (int i = 1; i <= shuffled.individuals.count; ++i) benchmark::DoNotOptimize(uniformRandom(randomState));
}

// The keys of one shuffle, drawn once; each iteration sorts a fresh copy.
struct DrawnKeys {
    Slots<float, MAX_INDIVIDUALS> key;
    Slots<int, MAX_INDIVIDUALS> order;
};
DrawnKeys drawn;
DrawnKeys sorting;

void drawKeys() {
    std::int32_t randomState = -2;
    for (int i = 1; i <= shuffled.individuals.count; ++i) {
        drawn.key[i] = uniformRandom(randomState);
        drawn.order[i] = i;
    }
}

void BM_ExchangeSort(benchmark::State& state) {
    drawKeys();
    const int n = shuffled.individuals.count;
    for (auto _ : state) {
        sorting = drawn;
        for (int i = 1; i <= n - 1; ++i)
            for (int j = i + 1; j <= n; ++j)
                if (sorting.key[i] > sorting.key[j]) {
                    std::swap(sorting.key[i], sorting.key[j]);
                    std::swap(sorting.order[i], sorting.order[j]);
                }
        benchmark::DoNotOptimize(sorting.order.data());
    }
}

#ifdef ZELVORA_HAS_KEY_SORT
void BM_KeySort(benchmark::State& state) {
    drawKeys();
    for (auto _ : state) {
        sorting = drawn;
        sortShuffleKeys(shuffled.individuals.count, sorting.key.data(), sorting.order.data());
        benchmark::DoNotOptimize(sorting.order.data());
    }
}
#endif

// Draws, sort, shuffle file written, read back and tallied, file removed.
void BM_OneShuffle(benchmark::State& state) {
    int permNo = 0;
    for (auto _ : state) {
        clearShuffleTables();
        writeShuffle(nextPermNo(permNo), shuffled);
        tallyShuffle(populations.nPop, populations.popName, shuffled);
        closeScratchFile(shuffled.shuffleFile);
        shuffled.shuffleFile = nullptr;
    }
}

// The tally alone, of one shuffle file read again and again.
void BM_TallyShuffle(benchmark::State& state) {
    clearShuffleTables();
    writeShuffle(1, shuffled);
    for (auto _ : state) {
        std::rewind(shuffled.shuffleFile);
        shuffled.tally = GenotypeTally{};
        shuffled.shuffledSampleSize = {};
        tallyShuffle(populations.nPop, populations.popName, shuffled);
    }
    closeScratchFile(shuffled.shuffleFile);
    shuffled.shuffleFile = nullptr;
}

void tallyFirstShuffle() {
    clearShuffleTables();
    writeShuffle(1, shuffled);
    tallyShuffle(populations.nPop, populations.popName, shuffled);
    closeScratchFile(shuffled.shuffleFile);
    shuffled.shuffleFile = nullptr;
}

void statisticsPass() {
    shuffledAlleles = AlleleTable{};
    buildAlleleTable(shuffled.tally, populations.nPop, shuffled.shuffledSampleSize, siteList.nSites, shuffledAlleles);
    runFStatistics(shuffledAlleles.freq, populations.nPop, shuffledAlleles.nScored, 1, populations.popName, outFile,
                   shuffledAlleles.het, shuffled.shuffledSampleSize);
}

#ifdef ZELVORA_HAS_TALLY_WIDTHS
// The tally in 16-lane vectors only, as on a processor without AVX2.
void BM_TallyShuffleNarrow(benchmark::State& state) {
    clearShuffleTables();
    writeShuffle(1, shuffled);
    for (auto _ : state) {
        std::rewind(shuffled.shuffleFile);
        shuffled.tally = GenotypeTally{};
        shuffled.shuffledSampleSize = {};
        tallyShuffleWith(TallyWidth::Narrow, populations.nPop, populations.popName, shuffled);
    }
    closeScratchFile(shuffled.shuffleFile);
    shuffled.shuffleFile = nullptr;
}
#endif

// Allele table and silent F-statistics of one shuffled tally.
void BM_StatisticsPass(benchmark::State& state) {
    tallyFirstShuffle();
    for (auto _ : state) {
        statisticsPass();
        benchmark::DoNotOptimize(siteResults.runTheta.data());
    }
}

using SiteRow = std::array<double, MAX_SITES + 1>;

// One row of each result file, as this version writes it.
void writeRows(std::FILE* fst, std::FILE* theta, const SiteRow& fstRow, const SiteRow& thetaRow) {
#ifdef ZELVORA_HAS_RESULT_STORE
    ResultStore store{fst, theta};
    writeResultRow(store, siteList.nSites, fstRow, thetaRow);
#else
    for (int s = 1; s <= siteList.nSites; ++s) {
        writeResultValue(fst, fstRow[s]);
        writeResultValue(theta, thetaRow[s]);
    }
    std::fputs("\n", fst);
    std::fputs("\n", theta);
#endif
}

#ifdef ZELVORA_HAS_RESULT_STORE
ResultStore& resultFiles() { return results.store; }
#else
PermutationResults& resultFiles() { return results; }
#endif

void BM_ResultRows(benchmark::State& state) {
    tallyFirstShuffle();
    statisticsPass();
    std::FILE* fst = openScratchFile();
    std::FILE* theta = openScratchFile();
    int rows = 0;
    for (auto _ : state) {
        writeRows(fst, theta, siteResults.runFst, siteResults.runTheta);
        if (++rows == N_PERMUTATIONS) { // files as large as a whole run's, never larger
            std::rewind(fst);
            std::rewind(theta);
            rows = 0;
        }
    }
    closeScratchFile(fst);
    closeScratchFile(theta);
}

// Result files of a whole test, with values of the size and spread the statistics give.
void writeResultFiles() {
    resultFiles().fstFile = openScratchFile();
    resultFiles().thetaFile = openScratchFile();
    std::int32_t randomState = -7;
    SiteRow fstRow{}, thetaRow{};
    for (int n = 1; n <= N_PERMUTATIONS; ++n) {
        for (int s = 1; s <= siteList.nSites; ++s) {
            double u = uniformRandom(randomState);
            double v = uniformRandom(randomState);
            fstRow[s] = 0.03 * u * u;
            thetaRow[s] = 0.02 * (v - 0.4);
        }
        writeRows(resultFiles().fstFile, resultFiles().thetaFile, fstRow, thetaRow);
    }
}

void BM_ThresholdPass(benchmark::State& state) {
    writeResultFiles();
    for (auto _ : state) benchmark::DoNotOptimize(computeSiteThresholds(results));
    closeScratchFile(resultFiles().fstFile);
    closeScratchFile(resultFiles().thetaFile);
}

} // namespace

BENCHMARK(BM_DrawKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeSort)->Unit(benchmark::kMicrosecond);
#ifdef ZELVORA_HAS_KEY_SORT
BENCHMARK(BM_KeySort)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_OneShuffle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TallyShuffle)->Unit(benchmark::kMicrosecond);
#ifdef ZELVORA_HAS_TALLY_WIDTHS
BENCHMARK(BM_TallyShuffleNarrow)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_StatisticsPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResultRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThresholdPass)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelvora_bench INPUT [benchmark flags] >/dev/null\n");
        return 2;
    }
    if (!loadInput(argv[1])) return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

#endif
