// The driver on a descriptor-backed line (a socket as fd:N), where the card
// batches output and the waits sleep: output leaves when it is written, a
// key is seen during a long text, and a drain that makes no progress sleeps
// until its time-out.
#include <fcntl.h>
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

class FdLineTest : public CommTest {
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
    // What the far end can read now, without waiting.
    std::string ReadyAtFarEnd() {
        std::string got;
        char buf[4096];
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(fds_[1], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    int fds_[2] = {-1, -1};
};

// Nothing but the writes themselves happens before the far end looks: no
// later register access, no wait, no exit flush carries the bytes.
TEST_F(FdLineTest, OutputAfterAQuietLineLeavesWhenItIsWritten) {
    struct Case {
        const char* name;
        std::string text;
        bool idleWait;  // the door waits for a key afterwards
    };
    const Case cases[] = {
        {"BannerAtTheStart", "\r\n-( PelzoLogin v1.1 logon styles for System/X )-\r\n", false},
        {"PromptAfterAPause", "Your choice: ", false},
        {"LongTextThenAWaitForAKey", std::string(3000, 'x') + "end", true},
    };
    PortRecord* p = nullptr;
    PortOpen(p, 0, 38400, ParityNone, 8, 1, 1000, 4000, PortOptDefaults);
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usleep(3000);  // the line is quiet
        for (char ch : c.text) PortWriteChar(p, ch);
        std::string got = ReadyAtFarEnd();
        // Waiting for a key, the door turns in its idle wait; the tail goes
        // out in those turns (a socket may take a long text in pieces).
        for (int turn = 0; c.idleWait && turn < 100 && got.size() < c.text.size(); ++turn) {
            platform::IdleWait(10);
            got += ReadyAtFarEnd();
        }
        EXPECT_EQ(got, c.text);
    }
    PortClose(p);
}

// A long text leaves in batches while the door never waits: the card's duties
// that follow the clock (reading the line, the batch's millisecond) must
// still come round, or a caller's key (an XOFF, a stop at a More) would wait
// for the end of the text.
TEST_F(FdLineTest, AKeyDuringALongTextIsSeenBeforeTheTextEnds) {
    PortRecord* p = nullptr;
    PortOpen(p, 0, 38400, ParityNone, 8, 1, 1000, 4000, PortOptDefaults);
    ASSERT_NE(p, nullptr);
    constexpr std::size_t kBatched = 2000, kLongest = 400000;
    std::size_t written = 0, reached = 0;
    auto write = [&](std::size_t upTo) {
        for (; written < upTo && !PortInputWaiting(p); ++written) {
            PortWriteChar(p, static_cast<char>('a' + written % 26));
            if (written % 1000 == 0) reached += ReadyAtFarEnd().size();  // the far end keeps up
        }
    };
    write(kBatched);
    ASSERT_EQ(written, kBatched);
    ASSERT_EQ(send(fds_[1], "q", 1, 0), 1);
    write(kLongest);
    EXPECT_TRUE(PortInputWaiting(p)) << "the key was not seen in " << written << " bytes of text";
    // Nothing of the text is lost on the way.
    for (int turn = 0; turn < 100 && reached < written; ++turn) {
        platform::IdleWait(10);
        reached += ReadyAtFarEnd().size();
    }
    EXPECT_EQ(reached, written);
    PortClose(p);
}

TEST_F(FdLineTest, ADrainWithoutProgressSleepsUntilItsTimeOut) {
    // The card drives IRQ 4; the driver is told IRQ 5 and listens there.
    PortSetComDefaults(0, kCom1, 5, 0x0D);
    PortRecord* p = nullptr;
    PortOpen(p, 0, 9600, ParityNone, 8, 1, 1000, 1000, PortOptDefaults);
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
