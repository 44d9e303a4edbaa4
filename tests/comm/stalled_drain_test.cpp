// A drain that makes no progress: the port set up at an IRQ the card does
// not drive (a wrong IRQ in CONFIG), so no transmitter interrupt ever comes
// and the bytes stay queued. The drain must end at its time-out having slept,
// not spun: the processor time it uses is counted, not the wall clock.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "comm_fixture.h"

namespace {

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class StalledDrainTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        setenv("COM1", ("fd:" + std::to_string(fds_[0])).c_str(), 1);
    }
    void TearDown() override {
        CommTest::TearDown();
        unsetenv("COM1");
        close(fds_[1]);
    }
    int fds_[2] = {-1, -1};
};

TEST_F(StalledDrainTest, ADrainWithoutProgressSleepsUntilItsTimeOut) {
    // The card drives IRQ 4; the driver is told IRQ 5 and listens there.
    PortSetComDefaults(0, kCom1, 5, 0x0D);
    PortRecord* p = nullptr;
    PortOpen(p, 0, 9600, 0, 8, 1, 1000, 1000, PortOptDefaults);
    ASSERT_NE(p, nullptr);
    for (char c : std::string("nobody hears this")) PortWriteChar(p, c);
    ASSERT_GT(p->OutCount, 0);

    constexpr uint16_t kTicks = 6;  // about a third of a second
    const double before = ThreadCpuSeconds();
    PortDrain(p, kTicks);
    const double used = ThreadCpuSeconds() - before;

    EXPECT_EQ(CommError, CommTimeout + CommReportedOffset);
    EXPECT_GT(p->OutCount, 0) << "the bytes are still queued";
    // A spinning drain uses the whole third of a second; a sleeping one a
    // few dozen wake-ups' worth.
    EXPECT_LT(used, 0.05) << "processor seconds used by a drain of " << kTicks << " ticks";
}

}  // namespace
