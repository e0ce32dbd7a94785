#include "permutation/permutation_test.hpp"

namespace zelvora {

int runPermutationTest(int, const PopNames&, std::FILE*, std::FILE*) { return 0; }

} // namespace zelvora
