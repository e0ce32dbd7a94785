#include "numeric/heap_sort.hpp"

namespace zelvora {

void heapSort(int n, float* ra) {
    if (n < 2) {
        return;
    }
    // Unsigned so that j = 2j cannot overflow for any int n.
    unsigned l = static_cast<unsigned>(n) / 2 + 1;
    unsigned ir = static_cast<unsigned>(n);
    for (;;) {
        float rra = 0.0f;
        if (l > 1) {
            l = l - 1;
            rra = ra[l];
        } else {
            rra = ra[ir];
            ra[ir] = ra[1];
            ir = ir - 1;
            if (ir == 1) {
                ra[1] = rra;
                return;
            }
        }
        unsigned i = l;
        unsigned j = l + l;
        while (j <= ir) {
            // Both tests are strict so that equal values such as +0 and -0 always land
            // in the same slots: the left child wins a tie, and rra stops above its equal.
            if (j < ir && ra[j] < ra[j + 1]) {
                j = j + 1;
            }
            if (rra < ra[j]) {
                ra[i] = ra[j];
                i = j;
                j = j + j;
            } else {
                break;
            }
        }
        ra[i] = rra;
    }
}

} // namespace zelvora
