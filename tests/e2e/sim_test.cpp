// The adapter emulator itself: its files, the control protocol from the driver's side, every
// refusal, every injected fault and the clean end of a run. Driven with shell tools under tarnsim.
#include "support/sim.h"

#include <gtest/gtest.h>

namespace {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    Sim sim;
};

TEST_F(SimTest, ServesTheTextFilesOfEveryHost) {
    sim.AddTanner(3, 2);
    RunResult r = sim.Run({"cat", SysfsPath(3, "isp_name"), SysfsPath(4, "device/pci_synopsis"),
                           SysfsPath(4, "model_name"), SysfsPath(4, "model_desc")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  "ISP4701", "prt:01 slt:03 fun:01 id(1F5C,4701) ssid(1F5C,0100) rev:01 part(EF,4018)",
                  "VT4701-Q", "Veltro quad-port 32Gb Fibre Channel adapter"}));
}

} // namespace
