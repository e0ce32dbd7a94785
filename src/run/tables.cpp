#include "run/tables.hpp"

namespace zelvora {

// Static storage: both start zeroed, as a run requires.
SiteList siteList{};
SiteResults siteResults{};

} // namespace zelvora
