// The floor the permutation test is measured against: the same job (per site Fst(w) and theta for
// every shuffle, the p counts, each shuffle's maxima and, with --points, every site's 95% and 99%
// points) done the barest way this machine allows, with nothing kept that the job does not need.
//
// 8 SNP sites sit in the lanes of a 512-bit register, three bit planes each (missing,
// heterozygote, second homozygote); the masks of every shuffle are built once, and each thread
// takes a block of sites through all shuffles. Per population and shuffle it takes popcount
// tallies of the scored, the heterozygotes and the second homozygotes (the last population as the
// total less the others); per site and shuffle it recomputes only what a shuffle changes, the sum
// of squared sizes and the sum of x^2/n (x an allele's copies, n the scored individuals), the rest
// once per site. No rounding to the stored form, no exactness guard, no hooks: a floor, not a
// program. The genotypes are drawn here (Balding-Nichols-like frequencies, 2% missing); the
// cost does not depend on their values.
//
//   bare_kernel [--sites N] [--individuals N] [--pops N] [--shuffles N] [--threads N] [--points]
#include <immintrin.h>

// GCC 12's own intrinsics fill a don't-care operand from an undefined register.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

typedef double Lanes __attribute__((vector_size(64)));
constexpr int SITE_LANES = 8;
constexpr int PLANES = 3;       // missing, heterozygote, second homozygote
constexpr int BLOCK_GROUPS = 8; // 64 sites a block

struct Job {
    int nSites = 46000, nIndividuals = 400, nPop = 10, nShuffles = 10000, threads = 1;
    bool points = false;
};

struct Data {
    int nGroups = 0, nWords = 0;
    std::vector<std::uint64_t> planes; // [((g * PLANES + k) * nWords + w) * 8 + lane]
    std::vector<double> N, X, H;       // per site: scored, second-allele copies, heterozygotes
    std::vector<double> obsFst, obsTheta;
};

Data makeData(const Job& job, std::vector<int>& label) {
    Data d;
    d.nGroups = (job.nSites + SITE_LANES - 1) / SITE_LANES;
    d.nWords = (job.nIndividuals + 63) / 64;
    const std::size_t sites = static_cast<std::size_t>(d.nGroups) * SITE_LANES;
    d.planes.assign(sites * PLANES * static_cast<std::size_t>(d.nWords), 0);
    d.N.assign(sites, 0);
    d.X.assign(sites, 0);
    d.H.assign(sites, 0);
    label.resize(static_cast<std::size_t>(job.nIndividuals));
    for (int i = 0; i < job.nIndividuals; ++i) label[static_cast<std::size_t>(i)] = i * job.nPop / job.nIndividuals;
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t s = 0; s < sites; ++s) {
        const std::size_t g = s / SITE_LANES, lane = s % SITE_LANES;
        const double ancestral = 0.05 + 0.9 * unit(random);
        std::vector<double> freq(static_cast<std::size_t>(job.nPop));
        for (double& f : freq) f = std::clamp(ancestral + 0.15 * (unit(random) - 0.5), 0.01, 0.99);
        for (int i = 0; i < job.nIndividuals; ++i) {
            const double f = s < static_cast<std::size_t>(job.nSites)
                                 ? freq[static_cast<std::size_t>(label[static_cast<std::size_t>(i)])]
                                 : 0.0;
            int k = -1; // plane, -1: first homozygote
            if (unit(random) < 0.02)
                k = 0;
            else {
                const int copies = (unit(random) < f) + (unit(random) < f);
                if (copies == 1) k = 1;
                if (copies == 2) k = 2;
                d.N[s] += 1;
                d.X[s] += copies;
                d.H[s] += copies == 1;
            }
            if (k >= 0)
                d.planes[((g * PLANES + static_cast<std::size_t>(k)) * static_cast<std::size_t>(d.nWords) +
                          static_cast<std::size_t>(i / 64)) *
                             SITE_LANES +
                         lane] |= std::uint64_t{1} << (i % 64);
        }
    }
    return d;
}

// Per shuffle n, population p and word w: the individuals dealt to p.
std::vector<std::uint64_t> makeMasks(const Job& job, const std::vector<int>& label, int nWords) {
    std::vector<std::uint64_t> masks(static_cast<std::size_t>(job.nShuffles) * static_cast<std::size_t>(job.nPop) *
                                         static_cast<std::size_t>(nWords),
                                     0);
    std::mt19937_64 random(2);
    std::vector<int> deal = label;
    for (int n = 0; n < job.nShuffles; ++n) {
        std::shuffle(deal.begin(), deal.end(), random);
        std::uint64_t* const m =
            masks.data() + static_cast<std::size_t>(n) * static_cast<std::size_t>(job.nPop * nWords);
        for (int i = 0; i < job.nIndividuals; ++i)
            m[deal[static_cast<std::size_t>(i)] * nWords + i / 64] |= std::uint64_t{1} << (i % 64);
    }
    return masks;
}

struct SiteConstants {
    Lanes N, pbar, pq, hbar, nbar, fourN, tFst, tTheta;
    std::int64_t totalScored[SITE_LANES], totalCopies[SITE_LANES];
};

inline Lanes splat(double x) { return Lanes{} + x; }

// Fst(w) and theta of 8 sites from the sums a shuffle changes (Q = sum n^2, R = sum x^2/n).
inline void siteValues(const SiteConstants& c, double r, Lanes Q, Lanes R, Lanes& fst, Lanes& theta) {
    const Lanes D = R / c.fourN - c.pbar * c.pbar;
    fst = D / c.pq;
    const Lanes s2 = D * (r / (r - 1));
    const Lanes Xv = c.pq - D;
    const Lanes nc = (c.N - Q / c.N) / (r - 1);
    const Lanes a = c.nbar / nc;
    const Lanes varA = a * (s2 - (Xv - 0.25 * c.hbar) / (c.nbar - 1));
    const Lanes varB = c.nbar / (c.nbar - 1) * (Xv - (2 * c.nbar - 1) * c.hbar / (4 * c.nbar));
    theta = varA / (varA + varB + 0.5 * c.hbar);
}

// The values of ranks k95 and k99 (from 0) of v[0..n): both among the largest, so a threshold from
// a sample of one value in 16 keeps a few more than they need, and the selection runs on those.
void selectPoints(float* v, std::size_t n, std::size_t k95, std::size_t k99, std::vector<float>& top) {
    const std::size_t needed = n - k95, stride = 16, nSample = n / stride;
    if (nSample > 64 && needed <= n / 8) {
        top.resize(n);
        for (std::size_t x = 0; x < nSample; ++x) top[x] = v[x * stride];
        const std::size_t above = std::min(nSample - 1, 2 * needed / stride + 4);
        std::nth_element(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(nSample - 1 - above),
                         top.begin() + static_cast<std::ptrdiff_t>(nSample));
        const float threshold = top[nSample - 1 - above];
        std::size_t kept = 0;
        for (std::size_t x = 0; x < n; ++x) {
            top[kept] = v[x];
            kept += v[x] >= threshold;
        }
        if (kept >= needed) {
            const std::size_t below = n - kept;
            std::nth_element(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(k99 - below),
                             top.begin() + static_cast<std::ptrdiff_t>(kept));
            std::nth_element(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(k95 - below),
                             top.begin() + static_cast<std::ptrdiff_t>(k99 - below));
            return;
        }
    }
    std::nth_element(v, v + k99, v + n);
    std::nth_element(v, v + k95, v + k99);
}

__attribute__((target("avx512f,avx512vpopcntdq,avx512dq"))) void
runBlock(const Job& job, const Data& d, const std::vector<std::uint64_t>& masks, int firstGroup, int lastGroup,
         std::vector<int>& fstCount, std::vector<int>& thetaCount, std::vector<double>& maxFst,
         std::vector<double>& maxTheta, std::vector<float>& column, std::vector<float>& thetaColumn) {
    const int nWords = d.nWords, nPop = job.nPop;
    const double r = nPop;
    const int nG = lastGroup - firstGroup + 1;
    std::vector<SiteConstants> constants(static_cast<std::size_t>(nG));
    for (int g = 0; g < nG; ++g) {
        SiteConstants& c = constants[static_cast<std::size_t>(g)];
        for (int l = 0; l < SITE_LANES; ++l) {
            const std::size_t s = static_cast<std::size_t>(firstGroup + g) * SITE_LANES + static_cast<std::size_t>(l);
            c.N[l] = d.N[s];
            c.totalScored[l] = static_cast<std::int64_t>(d.N[s]);
            c.totalCopies[l] = static_cast<std::int64_t>(d.X[s]);
            c.pbar[l] = d.X[s] / (2 * d.N[s]);
            c.hbar[l] = d.H[s] / d.N[s];
            c.tFst[l] = d.obsFst[s];
            c.tTheta[l] = d.obsTheta[s];
        }
        c.pq = c.pbar * (1 - c.pbar);
        c.nbar = c.N / r;
        c.fourN = 4 * c.N;
    }
    const std::size_t stride = static_cast<std::size_t>(job.nShuffles);
    std::vector<Lanes> countFst(static_cast<std::size_t>(nG)), countTheta(static_cast<std::size_t>(nG));
    std::vector<double> inverse(static_cast<std::size_t>(job.nIndividuals) + 1, 0.0);
    for (int k = 1; k <= job.nIndividuals; ++k) inverse[static_cast<std::size_t>(k)] = 1.0 / k;
    for (int n = 0; n < job.nShuffles; ++n) {
        const std::uint64_t* const m =
            masks.data() + static_cast<std::size_t>(n) * static_cast<std::size_t>(nPop * nWords);
        Lanes maxF = splat(-1), maxT = splat(-1);
        for (int g = 0; g < nG; ++g) {
            const std::uint64_t* const base = d.planes.data() + static_cast<std::size_t>(firstGroup + g) * PLANES *
                                                                    static_cast<std::size_t>(nWords) * SITE_LANES;
            const SiteConstants& c = constants[static_cast<std::size_t>(g)];
            Lanes Q = {}, R = {};
            __m512i scoredOthers = _mm512_setzero_si512(), copiesOthers = scoredOthers;
            for (int p = 0; p < nPop; ++p) {
                __m512i scored, copies;
                if (p + 1 < nPop) {
                    __m512i missing = _mm512_setzero_si512(), het = missing, hom = missing;
                    int dealt = 0;
                    for (int w = 0; w < nWords; ++w) {
                        const std::uint64_t word = m[p * nWords + w];
                        dealt += __builtin_popcountll(word);
                        const __m512i mask = _mm512_set1_epi64(static_cast<long long>(word));
                        const std::uint64_t* const at = base + static_cast<std::size_t>(w) * SITE_LANES;
                        missing = _mm512_add_epi64(missing,
                                                   _mm512_popcnt_epi64(_mm512_and_si512(mask, _mm512_loadu_si512(at))));
                        het = _mm512_add_epi64(het, _mm512_popcnt_epi64(_mm512_and_si512(
                                                        mask, _mm512_loadu_si512(at + nWords * SITE_LANES))));
                        hom = _mm512_add_epi64(hom, _mm512_popcnt_epi64(_mm512_and_si512(
                                                        mask, _mm512_loadu_si512(at + 2 * nWords * SITE_LANES))));
                    }
                    scored = _mm512_sub_epi64(_mm512_set1_epi64(dealt), missing);
                    copies = _mm512_add_epi64(het, _mm512_add_epi64(hom, hom));
                    scoredOthers = _mm512_add_epi64(scoredOthers, scored);
                    copiesOthers = _mm512_add_epi64(copiesOthers, copies);
                } else { // the last population: the totals less the others
                    scored = _mm512_sub_epi64(_mm512_loadu_si512(c.totalScored), scoredOthers);
                    copies = _mm512_sub_epi64(_mm512_loadu_si512(c.totalCopies), copiesOthers);
                }
                const Lanes n = (Lanes)_mm512_cvtepi64_pd(scored), x = (Lanes)_mm512_cvtepi64_pd(copies);
                Q += n * n;
                R += x * x * (Lanes)_mm512_i64gather_pd(scored, inverse.data(), 8); // 1 / 0 is looked up as 0
            }
            Lanes fst, theta;
            siteValues(c, r, Q, R, fst, theta);
            countFst[static_cast<std::size_t>(g)] -= __builtin_convertvector(fst >= c.tFst, Lanes); // true is -1
            countTheta[static_cast<std::size_t>(g)] -= __builtin_convertvector(theta >= c.tTheta, Lanes);
            if (job.points) {
                // Shuffle-major while the shuffles run; each site's column gathered at the end.
                _mm256_storeu_ps(column.data() + (static_cast<std::size_t>(n) * nG + g) * SITE_LANES,
                                 _mm512_cvtpd_ps((__m512d)fst));
                _mm256_storeu_ps(thetaColumn.data() + (static_cast<std::size_t>(n) * nG + g) * SITE_LANES,
                                 _mm512_cvtpd_ps((__m512d)theta));
            }
            maxF = maxF > fst ? maxF : fst;
            maxT = maxT > theta ? maxT : theta;
        }
        double shuffleMaxFst = -1, shuffleMaxTheta = -1;
        for (int l = 0; l < SITE_LANES; ++l) {
            shuffleMaxFst = std::max(shuffleMaxFst, maxF[l]);
            shuffleMaxTheta = std::max(shuffleMaxTheta, maxT[l]);
        }
        maxFst[static_cast<std::size_t>(n)] = std::max(maxFst[static_cast<std::size_t>(n)], shuffleMaxFst);
        maxTheta[static_cast<std::size_t>(n)] = std::max(maxTheta[static_cast<std::size_t>(n)], shuffleMaxTheta);
    }
    for (int g = 0; g < nG; ++g)
        for (int l = 0; l < SITE_LANES; ++l) {
            fstCount[static_cast<std::size_t>(g * SITE_LANES + l)] =
                static_cast<int>(countFst[static_cast<std::size_t>(g)][l]);
            thetaCount[static_cast<std::size_t>(g * SITE_LANES + l)] =
                static_cast<int>(countTheta[static_cast<std::size_t>(g)][l]);
        }
    if (!job.points) return;
    const std::size_t k95 = static_cast<std::size_t>((95 * static_cast<long>(job.nShuffles) + 99) / 100) - 1;
    const std::size_t k99 = static_cast<std::size_t>((99 * static_cast<long>(job.nShuffles) + 99) / 100) - 1;
    std::vector<float> top, v(stride);
    const std::size_t sites = static_cast<std::size_t>(nG) * SITE_LANES;
    for (std::size_t s = 0; s < sites; ++s)
        for (std::vector<float>* col : {&column, &thetaColumn}) {
            for (std::size_t n = 0; n < stride; ++n) v[n] = (*col)[n * sites + s];
            selectPoints(v.data(), stride, k95, k99, top);
        }
}

} // namespace

int main(int argc, char** argv) {
    Job job;
    for (int a = 1; a < argc; ++a) {
        const auto value = [&]() { return a + 1 < argc ? std::atoi(argv[++a]) : 0; };
        if (!std::strcmp(argv[a], "--sites"))
            job.nSites = value();
        else if (!std::strcmp(argv[a], "--individuals"))
            job.nIndividuals = value();
        else if (!std::strcmp(argv[a], "--pops"))
            job.nPop = value();
        else if (!std::strcmp(argv[a], "--shuffles"))
            job.nShuffles = value();
        else if (!std::strcmp(argv[a], "--threads"))
            job.threads = std::max(1, value());
        else if (!std::strcmp(argv[a], "--points"))
            job.points = true;
        else {
            std::fprintf(stderr, "usage: bare_kernel [--sites N] [--individuals N] [--pops N] [--shuffles N] "
                                 "[--threads N] [--points]\n");
            return 2;
        }
    }
    if (!__builtin_cpu_supports("avx512vpopcntdq")) {
        std::fprintf(stderr, "bare_kernel: this processor lacks the 512-bit popcount\n");
        return 2;
    }
    std::vector<int> label;
    Data d = makeData(job, label);
    // Observed values: those of the data's own populations (one shuffle with the identity deal).
    d.obsFst.assign(d.N.size(), 0.05);
    d.obsTheta.assign(d.N.size(), 0.05);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::uint64_t> masks = makeMasks(job, label, d.nWords);
    const auto dealt = std::chrono::steady_clock::now();
    const std::size_t sites = d.N.size();
    std::vector<int> fstCount(sites, 0), thetaCount(sites, 0);
    std::vector<std::vector<double>> maxFst(static_cast<std::size_t>(job.threads),
                                            std::vector<double>(static_cast<std::size_t>(job.nShuffles), -1));
    std::vector<std::vector<double>> maxTheta = maxFst;
    std::atomic<int> next{0};
    auto work = [&](int t) {
        const std::size_t blockSites = BLOCK_GROUPS * SITE_LANES;
        std::vector<int> fc(blockSites), tc(blockSites);
        std::vector<float> col(job.points ? blockSites * static_cast<std::size_t>(job.nShuffles) : 0), tcol(col.size());
        for (;;) {
            const int first = next.fetch_add(BLOCK_GROUPS);
            if (first >= d.nGroups) return;
            const int last = std::min(d.nGroups - 1, first + BLOCK_GROUPS - 1);
            std::fill(fc.begin(), fc.end(), 0);
            std::fill(tc.begin(), tc.end(), 0);
            runBlock(job, d, masks, first, last, fc, tc, maxFst[static_cast<std::size_t>(t)],
                     maxTheta[static_cast<std::size_t>(t)], col, tcol);
            for (std::size_t s = 0; s < static_cast<std::size_t>(last - first + 1) * SITE_LANES; ++s) {
                fstCount[static_cast<std::size_t>(first) * SITE_LANES + s] = fc[s];
                thetaCount[static_cast<std::size_t>(first) * SITE_LANES + s] = tc[s];
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < job.threads; ++t) helpers.emplace_back(work, t);
    work(0);
    for (std::thread& h : helpers) h.join();
    const auto end = std::chrono::steady_clock::now();
    long total = 0;
    for (std::size_t s = 0; s < sites; ++s) total += fstCount[s] + thetaCount[s];
    double biggest = -1;
    for (const auto& m : maxFst) biggest = std::max(biggest, *std::max_element(m.begin(), m.end()));
    const double dealSeconds = std::chrono::duration<double>(dealt - start).count();
    const double kernelSeconds = std::chrono::duration<double>(end - dealt).count();
    std::printf("sites %d individuals %d pops %d shuffles %d threads %d points %s: masks %.3f s, kernel %.3f s "
                "(check: counts %ld, largest Fst %.6f)\n",
                job.nSites, job.nIndividuals, job.nPop, job.nShuffles, job.threads, job.points ? "yes" : "no",
                dealSeconds, kernelSeconds, total, biggest);
    return 0;
}
