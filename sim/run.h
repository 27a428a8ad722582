// `tarnsim run`: serve the emulated adapters at /sys/class/scsi_host inside private namespaces and
// run a command there.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Exit codes of tarnsim itself; otherwise the command's own code (128 + signal after a signal).
constexpr int kExitSimFailure = 125; // configuration, FUSE or namespace problem
constexpr int kExitCannotRun = 126;  // the command exists but could not be started
constexpr int kExitNotFound = 127;   // the command was not found

int RunCommand(const std::string& configPath, const std::vector<std::string>& command);

} // namespace sim
