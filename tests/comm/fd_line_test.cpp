// The driver on a descriptor-backed line (a socket as fd:N), where the card
// batches output and the waits sleep: output after a quiet spell starts
// leaving when it is written and goes in few writes, a key is seen during a
// long text, and a drain that makes no progress sleeps
// until its time-out.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "comm_fixture.h"
#include "platform/host/files.h"
#include "platform/pump/pump.h"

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

// After a quiet spell the first byte leaves when it is written, with no
// later register access, wait or exit flush to carry it; the rest is
// gathered and leaves in few writes once the door turns to something else:
// a wait or its files. A reply to the caller's bytes (an echo, the page
// after a More prompt) is gathered from its first byte and leaves whole when
// the door waits again. The far end is a packet socket, so each of the
// door's writes arrives as one packet.
class FdLineWritesTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0);
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        setenv("COM1", ("fd:" + std::to_string(fds_[0])).c_str(), 1);
    }
    void TearDown() override {
        CommTest::TearDown();
        unsetenv("COM1");
        close(fds_[1]);
    }
    // What the far end can read now, without waiting, and in how many writes.
    std::string ReadyAtFarEnd(int* writes) {
        std::string got;
        char buf[8192];
        for (ssize_t n; (n = read(fds_[1], buf, sizeof buf)) > 0; ++*writes) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    int fds_[2] = {-1, -1};
};

TEST_F(FdLineWritesTest, TheFirstByteAfterAQuietSpellLeavesAtOnceAndTheRestInFewWrites) {
    enum class Then { Wait, FileWork };
    struct Case {
        const char* name;
        std::string key;  // the caller's bytes the text answers, if any
        std::string text;
        Then then;
        int mostWrites;
    };
    const std::string page = "\b \b" + std::string(3000, 'x');
    const Case cases[] = {
        // The first byte, then the rest in one batch.
        {"BannerThenFileWork", "", "\r\n-( PelzoLogin v1.1 logon styles for System/X )-\r\n", Then::FileWork, 2},
        {"PromptThenAWaitForAKey", "", "Your choice: ", Then::Wait, 2},
        {"LongTextThenAWaitForAKey", "", std::string(3000, 'x') + "end", Then::Wait, 2},
        // The first byte, then full batches and the tail.
        {"ScreensOfTextThenAWaitForAKey", "", std::string(9000, 'y'), Then::Wait, 4},
        // Replies: no lone first byte, a page in one write.
        {"EchoOfABackspace", "\b", "\b \b", Then::Wait, 1},
        {"PageAfterAMorePromptIsAnswered", "\r", page, Then::Wait, 1},
    };
    // A file the door turns to.
    const std::string file = ::testing::TempDir() + "fd_line_writes_" + std::to_string(getpid()) + ".dat";
    {
        platform::RecordFile f;
        ASSERT_EQ(platform::RecordCreate(f, file, 32), 0);
        platform::RecordClose(f);
    }
    PortRecord* p = nullptr;
    PortOpen(p, 0, 38400, ParityNone, 8, 1, 1000, 4000, PortOptDefaults);
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& all = c.text;
        usleep(3000);  // the line is quiet
        const auto start = std::chrono::steady_clock::now();
        if (!c.key.empty()) {
            ASSERT_EQ(send(fds_[1], c.key.data(), c.key.size(), 0), static_cast<ssize_t>(c.key.size()));
            for (int turn = 0; turn < 100 && !PortInputWaiting(p); ++turn) platform::IdleWait(10);
            for (std::size_t i = 0; i < c.key.size(); ++i) {
                char ch = 0;
                PortReadChar(p, ch);
                ASSERT_EQ(ch, c.key[i]);
            }
        }
        for (char ch : c.text) PortWriteChar(p, ch);
        const auto written = std::chrono::steady_clock::now();
        int writes = 0;
        std::string got = ReadyAtFarEnd(&writes);
        if (c.key.empty()) {
            ASSERT_FALSE(got.empty()) << "the first byte did not leave when it was written";
        }
        EXPECT_EQ(got, c.text.substr(0, got.size()));
        switch (c.then) {
            case Then::Wait:
                for (int turn = 0; turn < 100 && got.size() < all.size(); ++turn) {
                    platform::IdleWait(10);
                    got += ReadyAtFarEnd(&writes);
                }
                break;
            case Then::FileWork: {
                platform::RecordFile f;
                ASSERT_EQ(platform::RecordOpen(f, file, 32), 0);
                got += ReadyAtFarEnd(&writes);
                platform::RecordClose(f);
                break;
            }
        }
        EXPECT_EQ(got, all);
        // A batch also goes a millisecond after it began, and a reply that
        // comes a millisecond after the key follows a quiet spell: a slow
        // run (the sanitizers, a loaded machine) may cut the text once more
        // for every millisecond from the key to the text's last byte. (What
        // the wait or the file work finds goes in one write.)
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(written - start);
        EXPECT_LE(writes, c.mostWrites + static_cast<int>(took.count()))
            << std::chrono::duration_cast<std::chrono::microseconds>(written - start).count() << " us";
    }
    PortClose(p);
    std::remove(file.c_str());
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
