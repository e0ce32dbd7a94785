// For the outlier test's end-to-end tests: structured data sets made from a fixed stream, the
// outliers table read back, and the fit written again here from its definition, in long double,
// with its own incomplete gamma, maximiser and q-values, so that the program is checked against
// an implementation that shares none of its code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zelvora::testing {

struct Simulation {
    int nPop = 6;
    int perPop = 30;
    int nSites = 400;
    double fst = 0.05;
    int outlierEvery = 0;   // every k-th site drawn at outlierFst (0: none)
    double outlierFst = 0.3;
    double missing = 0.02;
    std::uint64_t seed = 1;
};

// One genotype letter per individual and site: A, G, R (A/G) or '.'.
struct SimulatedData {
    std::vector<std::string> population; // [i]
    std::vector<std::string> genotypes;  // [i], one letter per site
    std::vector<long long> positions;    // [s]
};

inline double uniformDraw(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
}

// Balding-Nichols in small: each population's frequency p + sqrt(F p (1 - p)) z, z of variance 1,
// kept inside (0.01, 0.99); genotypes in Hardy-Weinberg proportions.
inline SimulatedData simulate(const Simulation& sim) {
    SimulatedData data;
    std::uint64_t state = sim.seed * 0x9E3779B97F4A7C15ULL + 12345;
    for (int p = 1; p <= sim.nPop; ++p)
        for (int i = 0; i < sim.perPop; ++i) {
            data.population.push_back("P" + std::to_string(p));
            data.genotypes.emplace_back();
        }
    for (int s = 1; s <= sim.nSites; ++s) {
        data.positions.push_back(100LL * s);
        const double ancestral = 0.1 + 0.8 * uniformDraw(state);
        const double f = sim.outlierEvery > 0 && s % sim.outlierEvery == 0 ? sim.outlierFst : sim.fst;
        for (int p = 0; p < sim.nPop; ++p) {
            const double z = std::sqrt(3.0) * (2.0 * uniformDraw(state) - 1.0);
            const double freq = std::clamp(ancestral + std::sqrt(f * ancestral * (1 - ancestral)) * z, 0.01, 0.99);
            for (int i = 0; i < sim.perPop; ++i) {
                const int copies = (uniformDraw(state) < freq) + (uniformDraw(state) < freq);
                const bool missing = uniformDraw(state) < sim.missing;
                data.genotypes[static_cast<std::size_t>(p * sim.perPop + i)].push_back(
                    missing ? '.' : "GRA"[copies]);
            }
        }
    }
    return data;
}

inline std::string inputText(const SimulatedData& data, const std::string& title = "Simulated outliers") {
    std::ostringstream out;
    out << title << "\n" << data.population.size() << "\n" << data.positions.size() << "\n";
    for (std::size_t s = 0; s < data.positions.size(); ++s) out << data.positions[s] << (s % 12 == 11 ? "\n" : " ");
    out << "\n";
    for (std::size_t i = 0; i < data.population.size(); ++i) out << data.population[i] << " " << data.genotypes[i] << "\n";
    return out.str();
}

// The same genotypes as a VCF of one contig (REF A, ALT G) and its population map.
inline std::string vcfText(const SimulatedData& data) {
    std::ostringstream out;
    out << "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=" << data.positions.back() + 100 << ">\n"
        << "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        << "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (std::size_t i = 0; i < data.population.size(); ++i) out << "\ts" << i + 1;
    out << "\n";
    for (std::size_t s = 0; s < data.positions.size(); ++s) {
        out << "chr1\t" << data.positions[s] << "\t.\tA\tG\t.\tPASS\t.\tGT";
        for (const std::string& g : data.genotypes) {
            const char c = g[s];
            out << "\t" << (c == 'A' ? "0/0" : c == 'R' ? "0/1" : c == 'G' ? "1/1" : "./.");
        }
        out << "\n";
    }
    return out.str();
}

inline std::string populationMap(const SimulatedData& data) {
    std::ostringstream out;
    for (std::size_t i = 0; i < data.population.size(); ++i) out << "s" << i + 1 << "\t" << data.population[i] << "\n";
    return out.str();
}

// A tab-separated table by column name; NA read as NaN.
struct ReadTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    int column(const std::string& name) const {
        const auto at = std::find(header.begin(), header.end(), name);
        return at == header.end() ? -1 : static_cast<int>(at - header.begin());
    }
    double number(std::size_t row, const std::string& name) const {
        const std::string& text = rows[row][static_cast<std::size_t>(column(name))];
        return text == "NA" ? std::nan("") : std::stod(text);
    }
};

inline ReadTable readTable(const std::string& text) {
    ReadTable table;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        if (first) table.header = fields;
        else table.rows.push_back(fields);
        first = false;
    }
    return table;
}

// Q(a, x) and P(a, x) here: the series summed in long double to its end, the continued fraction
// of the upper tail evaluated from a fixed depth back to its head.
inline long double lowerBySeries(long double a, long double x) {
    long double term = 1.0L / a, sum = term;
    for (int n = 1; n < 200000 && term > sum * 1e-22L; ++n) {
        term *= x / (a + n);
        sum += term;
    }
    return sum * std::exp(a * std::log(x) - x - std::lgamma(a));
}

inline long double upperByFraction(long double a, long double x) {
    const int depth = 4000 + static_cast<int>(40 * std::sqrt(static_cast<double>(a)));
    // Q = e^-x x^a / Gamma(a) / (b0 + a1 / (b1 + a2 / (b2 + ...))), b_i = x + 2i + 1 - a, a_i = -i (i - a).
    long double tail = 0.0L;
    for (int i = depth; i >= 1; --i) tail = -i * (i - a) / (x + 2 * i + 1 - a + tail);
    return std::exp(a * std::log(x) - x - std::lgamma(a)) / (x + 1 - a + tail);
}

inline long double upperTail(long double a, long double x) {
    if (x <= 0) return 1.0L;
    return x < a + 1 ? 1.0L - lowerBySeries(a, x) : upperByFraction(a, x);
}

inline long double lowerTail(long double a, long double x) {
    if (x <= 0) return 0.0L;
    return x < a + 1 ? lowerBySeries(a, x) : 1.0L - upperByFraction(a, x);
}

// Storey's q with pi0 as defined (the lambdas 0.05..0.95, the closed-form error, q10).
inline std::vector<long double> storeyQValues(const std::vector<long double>& p, long double& pi0) {
    const long double m = static_cast<long double>(p.size());
    std::vector<long double> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    std::vector<long double> pis, ws;
    for (int j = 1; j <= 19; ++j) {
        const long double lambda = j / 20.0L;
        const long double w = static_cast<long double>(sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), lambda));
        ws.push_back(w);
        pis.push_back(w / (m * (1 - lambda)));
    }
    std::vector<long double> byValue = pis;
    std::sort(byValue.begin(), byValue.end());
    const long double q10 = byValue[1] + 0.8L * (byValue[2] - byValue[1]);
    int best = 0;
    long double bestError = 1e300L;
    for (int j = 0; j < 19; ++j) {
        const long double l = (j + 1) / 20.0L;
        const long double e = ws[j] / (m * m * (1 - l) * (1 - l)) * (1 - ws[j] / m) + (pis[j] - q10) * (pis[j] - q10);
        if (e < bestError) bestError = e, best = j;
    }
    pi0 = std::min(1.0L, pis[static_cast<std::size_t>(best)]);
    if (pi0 <= 0) pi0 = 1;
    // rank_j = #{k: p_k <= p_j}; q_i the least of pi0 m p_j / rank_j over p_j >= p_i.
    std::vector<long double> atValue(sorted.size());
    long double least = 1.0L;
    for (std::size_t i = sorted.size(); i-- > 0;) {
        const long double rank = static_cast<long double>(std::upper_bound(sorted.begin(), sorted.end(), sorted[i]) - sorted.begin());
        least = std::min(least, pi0 * m * sorted[i] / rank);
        atValue[i] = least;
    }
    std::vector<long double> q;
    for (long double v : p) q.push_back(atValue[static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin())]);
    return q;
}

struct ReferenceFit {
    long double fBar = 0, d = 0, trimLow = 0, trimHigh = 0;
    int rounds = 0;
    bool refused = false;
};

// The fit by its definition over the rows flagged in inFit (He at the least, Fst_u defined): the
// truncated likelihood summed site by site, maximised by golden sections in log d.
inline ReferenceFit referenceFit(const std::vector<long double>& t1, const std::vector<long double>& t2, double qThreshold,
                                 double trimL, double trimR) {
    ReferenceFit fit;
    const std::size_t m = t1.size();
    std::vector<long double> x(m), sorted;
    for (std::size_t i = 0; i < m; ++i) x[i] = t1[i] / t2[i];
    sorted = x;
    std::sort(sorted.begin(), sorted.end());
    const long long lowRank = std::max<long long>(1, static_cast<long long>(std::ceil(m * trimL)));
    const long long highRank = std::max<long long>(1, static_cast<long long>(std::floor(m * (1 - trimR))));
    fit.trimLow = sorted[static_cast<std::size_t>(lowRank - 1)];
    fit.trimHigh = sorted[static_cast<std::size_t>(highRank - 1)];
    std::vector<bool> neutral(m);
    for (std::size_t i = 0; i < m; ++i) neutral[i] = x[i] > 0;
    for (fit.rounds = 1; fit.rounds <= 20; ++fit.rounds) {
        long double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < m; ++i)
            if (neutral[i]) s1 += t1[i], s2 += t2[i];
        fit.fBar = s1 / s2;
        const long double lo = std::max(fit.fBar / 100, fit.trimLow), hi = fit.trimHigh;
        std::vector<long double> kept;
        for (std::size_t i = 0; i < m; ++i)
            if (neutral[i] && x[i] >= lo && x[i] <= hi && x[i] > 0) kept.push_back(x[i]);
        auto logLikelihood = [&](long double d) {
            const long double a = d / 2, mass = upperTail(a, a * lo / fit.fBar) - upperTail(a, a * hi / fit.fBar);
            long double sum = 0;
            for (long double v : kept) {
                const long double y = d * v / fit.fBar;
                sum += std::log(d / fit.fBar) + (a - 1) * std::log(y) - y / 2 - a * std::log(2.0L) - std::lgamma(a) -
                       std::log(mass);
            }
            return sum;
        };
        long double best = 0, bestValue = -1e300L;
        for (int g = 0; g <= 400; ++g) {
            const long double d = 2 * std::pow(50000.0L, g / 400.0L);
            const long double v = logLikelihood(d);
            if (v > bestValue) bestValue = v, best = d;
        }
        long double a = std::log(best / 1.03L), b = std::log(best * 1.03L);
        const long double r = (std::sqrt(5.0L) - 1) / 2;
        for (int it = 0; it < 120; ++it) {
            const long double c = b - r * (b - a), e = a + r * (b - a);
            if (logLikelihood(std::exp(c)) > logLikelihood(std::exp(e))) b = e;
            else a = c;
        }
        // The likelihood is flat at its top: the zero of its slope (central differences) by bisection.
        auto slope = [&](long double d) {
            const long double h = 2e-6L * d;
            return (logLikelihood(d + h) - logLikelihood(d - h)) / (2 * h);
        };
        long double left = std::exp((a + b) / 2) * (1 - 1e-4L), right = std::exp((a + b) / 2) * (1 + 1e-4L);
        for (int it = 0; it < 80; ++it) {
            const long double mid = (left + right) / 2;
            if (slope(mid) > 0) left = mid;
            else right = mid;
        }
        fit.d = (left + right) / 2;
        std::vector<long double> p(m);
        for (std::size_t i = 0; i < m; ++i) p[i] = upperTail(fit.d / 2, fit.d * x[i] / fit.fBar / 2);
        long double pi0 = 1;
        const std::vector<long double> q = storeyQValues(p, pi0);
        bool changed = false;
        for (std::size_t i = 0; i < m; ++i) {
            const bool next = !(q[i] <= qThreshold);
            changed = changed || next != neutral[i];
            neutral[i] = next;
        }
        if (!changed) return fit;
    }
    fit.rounds = 20;
    return fit;
}

} // namespace zelvora::testing
