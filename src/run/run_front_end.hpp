// What the run asks of the front end that started it: the dialogue's prompts, where the command
// line has its arguments, and the displays of the steps a user waits for. The run layer calls
// these and never reads the console or draws on it itself.
#pragma once

#include <string>

#include "base/exit_status.hpp"
#include "permutation/permutation_engine.hpp"
#include "vcf/vcf_reader.hpp"

namespace zelvora {

// The answer to the permutation prompt: a yes, a no, or no usable answer (the input ended, or a
// word that is not a whole number), which declines the test and ends the run with status 2.
enum class PermutationAnswer { Yes, No, Unusable };

struct RunFrontEnd {
    // The dialogue's answer naming the `which` file ("input", "output") into name[0..capacity];
    // false, the reason said, when the answer cannot be used.
    bool (*askFileName)(const char* which, char* name, int capacity) = nullptr;
    // The dialogue's answer to its permutation prompt; the reason of an unusable one is said.
    PermutationAnswer (*askPermutation)() = nullptr;
    // Says why a step failed.
    void (*sayFailure)(const Failure& failure) = nullptr;
    // The display of a test of `total` shuffles (`label` names one that is not the main test),
    // shown unless `shown` is false; its hook for the test, none when nothing is drawn.
    ShuffleProgress (*startShuffles)(void* display, bool shown, const std::string& label, int total) = nullptr;
    void (*finishShuffles)(void* display, bool completed, int total) = nullptr;
    // The display of a VCF's reading.
    ReadProgress (*startRead)(void* display, const std::string& path, bool quiet) = nullptr;
    void (*finishRead)(void* display) = nullptr;
    void* display = nullptr;
};

} // namespace zelvora
