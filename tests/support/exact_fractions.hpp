// Weir and Cockerham's variance components of one site in exact fractions, for the tests that
// check the program's doubles against them: a value of zero is zero here, and two values equal
// in exact arithmetic compare equal.
#pragma once

#include <string>
#include <vector>

namespace zelvora::testing {

__extension__ typedef __int128 Big;

// A fraction in lowest terms, its denominator positive.
struct Fraction {
    Big num = 0;
    Big den = 1;
};

inline Big absolute(Big x) { return x < 0 ? -x : x; }
inline Big gcdOf(Big a, Big b) {
    a = absolute(a);
    b = absolute(b);
    while (b != 0) {
        const Big t = a % b;
        a = b;
        b = t;
    }
    return a == 0 ? 1 : a;
}
inline Fraction make(Big num, Big den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const Big g = gcdOf(num, den);
    return {num / g, den / g};
}
inline Fraction operator+(Fraction a, Fraction b) { return make(a.num * b.den + b.num * a.den, a.den * b.den); }
inline Fraction operator-(Fraction a, Fraction b) { return make(a.num * b.den - b.num * a.den, a.den * b.den); }
inline Fraction operator*(Fraction a, Fraction b) { return make(a.num * b.num, a.den * b.den); }
inline Fraction operator/(Fraction a, Fraction b) { return make(a.num * b.den, a.den * b.num); }
inline Fraction whole(long long n) { return {n, 1}; }
inline double toDouble(Fraction f) { return static_cast<double>(f.num) / static_cast<double>(f.den); }

// One population's genotypes at the one site, as letters of the input (A, C, M = A/C, '.' missing).
using Population = std::string;

struct Components {
    Fraction a, b, c;
};

// The variance components of allele `allele` ('A' or 'C') by the formulas of the theta, exactly.
inline Components exactComponents(const std::vector<Population>& pops, char allele) {
    const long long r = static_cast<long long>(pops.size());
    std::vector<long long> n, copies, het;
    for (const Population& pop : pops) {
        long long scored = 0, carried = 0, heterozygotes = 0;
        for (char g : pop) {
            if (g == '.') continue;
            ++scored;
            if (g == allele) carried += 2;
            if (g == 'M') ++carried, ++heterozygotes;
        }
        n.push_back(scored);
        copies.push_back(carried);
        het.push_back(heterozygotes);
    }
    long long N = 0, SS = 0;
    for (long long ni : n) N += ni, SS += ni * ni;
    const Fraction nbar = make(N, r);
    const Fraction rn = whole(r) * nbar;
    const Fraction nc = (whole(N) - whole(SS) / rn) / whole(r - 1);
    Fraction weighted, hetSum;
    std::vector<Fraction> p;
    for (std::size_t i = 0; i < n.size(); ++i) {
        p.push_back(n[i] == 0 ? whole(0) : make(copies[i], 2 * n[i]));
        weighted = weighted + whole(n[i]) * p[i];
        hetSum = hetSum + whole(het[i]);
    }
    const Fraction pbar = weighted / rn;
    Fraction S3;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] > 0) S3 = S3 + whole(n[i]) * (p[i] - pbar) * (p[i] - pbar);
    const Fraction s2 = S3 / (whole(r - 1) * nbar);
    const Fraction hbar = hetSum / rn;
    const Fraction X = pbar * (whole(1) - pbar) - make(r - 1, r) * s2;
    const Fraction one = whole(1);
    Components parts;
    parts.a = nbar / nc * (s2 - (X - make(1, 4) * hbar) / (nbar - one));
    parts.b = nbar / (nbar - one) * (X - (whole(2) * nbar - one) / (whole(4) * nbar) * hbar);
    parts.c = make(1, 2) * hbar;
    return parts;
}

// Compares two fractions exactly (their denominators are positive).
inline bool operator<(Fraction a, Fraction b) { return a.num * b.den < b.num * a.den; }
inline bool operator==(Fraction a, Fraction b) { return a.num == b.num && a.den == b.den; }

} // namespace zelvora::testing
