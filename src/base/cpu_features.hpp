// What the processor offers the kernels that have a wide version (the tally, the lanes' sums, the
// two-allele lanes, the pairs' lanes, the windows' lanes, the points' pass), asked by their resolvers. A resolver and
// what it calls run while the program is relocated, before a sanitizer's runtime is set up: they must not be
// instrumented. Each
// dispatched kernel has a resolver of one form (its wide version where cpuHas says so, else its
// portable one), an ifunc declaration, and a list of the versions for its tests: an ifunc takes
// one resolver per function, so the form is written again, deliberately, beside each kernel.
#pragma once

namespace zelvora {

enum class CpuFeature {
    Avx512,         // AVX-512's foundation: the points' pass over a column
    Popcount,       // the population count: the tally's middle version
    Avx512Popcount, // AVX-512 with its population count: the wide tally and the lanes' sums, the pairs' lanes
    Avx512Dq,       // AVX-512 with its double-word and quad-word instructions: the two-allele lanes
};

__attribute__((no_sanitize("address", "undefined"))) inline bool cpuHas(CpuFeature feature) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    switch (feature) {
    case CpuFeature::Avx512: return __builtin_cpu_supports("avx512f");
    case CpuFeature::Popcount: return __builtin_cpu_supports("popcnt");
    case CpuFeature::Avx512Popcount:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
    case CpuFeature::Avx512Dq: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    }
#endif
    (void)feature;
    return false;
}

} // namespace zelvora
