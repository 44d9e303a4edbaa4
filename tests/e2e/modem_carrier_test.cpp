// A caller's modem dropping the carrier while the door sleeps at its prompt,
// on a serial device line: key_probe on a pseudo-terminal opened as a serial
// device with its modem lines simulated (a pseudo-terminal has none), once
// with a driver that has a wait for a modem-line change and once with one
// that refuses it. The data path stays up, so only the modem lines tell: the
// session ends as a carrier loss (exit code 0, CarrierLost written back) well
// before the door's once-a-second refresh would have looked.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class CarrierDropOnADevice : public e2e::BbsFixture {};

TEST_F(CarrierDropOnADevice, TheSleepingDoorEndsTheSessionAsACarrierLoss) {
    const struct {
        const char* name;
        const char* driver;  // key_probe's simulated driver
    } cases[] = {{"DriverWaitsForAChange", "wait"}, {"DriverRefusesTheWait", "look"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDropFiles();
        const fs::path out = root_ / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        int drop[2];  // the carrier drops when the write end closes
        ASSERT_EQ(pipe(drop), 0);
        fcntl(drop[1], F_SETFD, FD_CLOEXEC);
        e2e::LiveCaller caller;
        std::string line;
        ASSERT_TRUE(caller.OpenPty(&line));
        env_["COM1"] = line;
        caller.Start(e2e::BuiltProgram("tests/key_probe"),
                     {"1", out.string(), "lines", std::string(c.driver) + ":" + std::to_string(drop[0])}, env_,
                     root_ / "work");
        close(drop[0]);
        ASSERT_TRUE(caller.Expect("Your answer: ")) << caller.Errors();
        caller.Quiet(300);  // quiet time: the door has gone to sleep in its idle wait
        const auto dropped = std::chrono::steady_clock::now();
        close(drop[1]);
        EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
        EXPECT_LT(std::chrono::steady_clock::now() - dropped, 500ms) << "the door slept on past the drop";
        DoorInfoRecord back;
        ASSERT_EQ(ReadDoorInfo((bbs_ / "drop" / "SXDOOR.1").string(), back), 0);
        EXPECT_TRUE(back.CarrierLost());
        EXPECT_GT(back.SecondsLeft(), 3500);
    }
}

}  // namespace
