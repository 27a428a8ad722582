// The built-in configuration printed by `tarnsim defaults` (used by scripts/demo).
#pragma once

#include <string>

namespace sim {

std::string DefaultConfig();

} // namespace sim
