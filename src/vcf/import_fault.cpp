/*
 * Stores a failed step's status and reason and hands back false.
 */
#include "vcf/import_fault.hpp"

#include <utility>

namespace zelvora {

bool fail(ImportFault& fault, int status, std::string text) {
    fault.status = status;
    fault.text = std::move(text);
    return false;
}

} // namespace zelvora
