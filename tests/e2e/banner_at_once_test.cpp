// The built door with a caller on a pseudo-terminal: the banner reaches the
// caller when it is written, not when the door ends. Another node holds
// PelzoLog.Dat locked, so the door waits right after the banner; the caller
// must have the banner while that wait lasts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/bbs_fixture.h"

namespace {

class BannerAtOnceTest : public e2e::BbsFixture {};

TEST_F(BannerAtOnceTest, TheCallerHasTheBannerWhileTheDoorWaitsForTheLock) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);  // the door gets none of these
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // a master with no slave open reads as hung up
    termios t{};
    tcgetattr(held, &t);
    cfmakeraw(&t);
    tcsetattr(held, TCSANOW, &t);

    info_.SetLocalSession(false);
    WriteDropFiles();
    const std::string dat = (bbs_ / "drop" / "PelzoLog.Dat").string();
    int lock = open(dat.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    env_["COM1"] = slave;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env_) envText.push_back(k + "=" + v);
    const std::string door = e2e::BuiltProgram("pelzolog");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(door.c_str()), const_cast<char*>("1"), const_cast<char*>("0"), nullptr};
        if (chdir((root_ / "work").c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }

    // What reaches the caller while the lock is held (at most a few seconds
    // of looking; the banner is a few dozen bytes).
    const std::string credit = "PelzoLogin v1.1";
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(")-\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) == 1 && (p.revents & POLLIN)) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the door still waits for the lock";
    EXPECT_NE(got.find(credit), std::string::npos) << "received while the lock was held: " << got;
    EXPECT_NE(got.find(")-\r\n"), std::string::npos) << "the whole banner line";

    flock(lock, LOCK_UN);
    close(lock);
    // The rest of the session is not what this test looks at: once the door
    // has the lock, the caller hangs up.
    close(held);
    held = -1;
    close(master);
    master = -1;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(10000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the door ended once the caller had hung up";
}

}  // namespace
