/*
 * Produces the built-in configuration as configuration text, not as a Config. Ports writes one
 * [port] section per entry, and DefaultConfig joins them under two adapter sections. The text then
 * goes through the same parser as a user's file.
 */
#include "sim/defaults.h"

#include "base/vendor_ids.h"

#include <cstdio>

namespace sim {

namespace {

// Each entry gives a host and the did, prt and fun of its function. Both cards set no isp, so the
// parser derives each ISP name from the did.
struct DefaultPort {
    int host;
    uint16_t did;
    int prt, fun;
};

// All of a card's ports share the ssdid, model name and model description that are passed in.
std::string Ports(const DefaultPort* ports, size_t n, unsigned ssdid, const char* model, const char* desc) {
    std::string text;
    for (size_t i = 0; i < n; i++) {
        char buf[512];
        snprintf(buf, sizeof buf,
                 "\n[port %d]\ndid = %04X\nprt = %d\nfun = %02X\nssdid = %04X\nmodel_name = %s\n"
                 "model_desc = %s\n",
                 ports[i].host, ports[i].did, ports[i].prt, ports[i].fun, ssdid, model, desc);
        text += buf;
    }
    return text;
}

} // namespace

// prt counts ports within a card, while fun counts the card's PCI functions. So the two FCoE ports
// have prt 0 and 1 but fun 2 and 3.
std::string DefaultConfig() {
    const DefaultPort fc47[] = {{0, tanner_fc_dids[0], 0, 0},
                                {1, tanner_fc_dids[0], 1, 1},
                                {2, tanner_fc_dids[0], 2, 2},
                                {3, tanner_fc_dids[0], 3, 3}};
    const DefaultPort cna64[] = {{4, vesna_fc_dids[0], 0, 0},
                                 {5, vesna_fc_dids[0], 1, 1},
                                 {6, vesna_fcoe_dids[0], 0, 2},
                                 {7, vesna_fcoe_dids[0], 1, 3}};
    // The trace and flash names are relative, so they resolve against the folder of the file this
    // text is saved to.
    return "# tarnsim's built-in configuration: a quad-port 47xx FC card (hosts 0-3) and a 64xx card\n"
           "# with two FC and two FCoE functions (hosts 4-7), each card in a slot of its own. The flash\n"
           "# files are made erased next to this file on the first run.\n"
           "trace = trace.log\n\n"
           "[adapter fc47xx]\nfamily = tanner\nflash = fc47xx.bin\nslt = 03\n" +
           Ports(fc47, 4, 0x0100, "VT4701-Q", "Veltro quad-port 32Gb Fibre Channel adapter") +
           "\n[adapter cna64xx]\nfamily = vesna\nflash = cna64xx.bin\nslt = 05\n" +
           Ports(cna64, 4, 0x0200, "VC6402-D", "Veltro dual-port 25Gb converged network adapter");
}

} // namespace sim
