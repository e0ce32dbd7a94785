/*
 * Computes one site's numerator and denominator of Hudson's Fst, left undivided so that callers
 * can sum them over sites.
 */
#include "fstats/hudson.hpp"

namespace zelvora {

HudsonSite hudsonAt(const SiteView& site, int p1, int p2) {
    HudsonSite hudson;
    const double n1 = 2.0 * site.nScored[p1];
    const double n2 = 2.0 * site.nScored[p2];
    // One scored individual makes two copies, so n - 1 is at least 1 in the divisions below.
    if (n1 < 2.0 || n2 < 2.0) return hudson;
    double num = 0.0, den = 0.0;
    for (int k = 1; k <= N_ALLELES; ++k) {
        const double x1 = site.freq[k][p1];
        const double x2 = site.freq[k][p2];
        if (x1 == 0.0 && x2 == 0.0) continue;
        num += (x1 - x2) * (x1 - x2) - x1 * (1.0 - x1) / (n1 - 1.0) - x2 * (1.0 - x2) / (n2 - 1.0);
        den += x1 * (1.0 - x2) + x2 * (1.0 - x1);
    }
    // With two alleles each contributes the same terms, so the sum counts them twice.
    hudson.num = 0.5 * num;
    hudson.den = 0.5 * den;
    hudson.defined = hudson.den > 0.0;
    return hudson;
}

} // namespace zelvora
