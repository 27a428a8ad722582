// The FUSE filesystem of the emulator: hostN/{isp_name,model_name,model_desc} and
// hostN/device/{pci_synopsis,optrom,optrom_ctl} for every configured port.
#pragma once

#include "sim/device.h"

#include <string>

struct fuse_session;

namespace sim {

// Creates the session and mounts it at mountpoint. Requests are served by the caller's loop,
// one at a time on the calling thread (fuse_session_receive_buf / fuse_session_process_buf).
fuse_session* MountFilesystem(Emulator& emu, const std::string& mountpoint, std::string& error);

} // namespace sim
