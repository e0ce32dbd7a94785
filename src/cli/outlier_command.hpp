// The outlier test's options, shared by `zelvora run` and `zelvora gather`.
#pragma once

#include <CLI/CLI.hpp>

#include "outliers/outlier_options.hpp"

namespace zelvora {

// Declares --outliers-table and the options of its fit into `options`.
void addOutlierOptions(CLI::App& command, OutlierOptions& options);

} // namespace zelvora
