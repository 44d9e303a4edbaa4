#pragma once
// A door session for the input tests: fixture drop files in a directory of
// the test's own, the session started by DoorStartup with the caller on an
// in-memory line, a fake BIOS clock, and an idle wait that lets the fake
// clock run on instead of sleeping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "comm/port.h"
#include "comm/serial_init.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/bios/ticks.h"
#include "platform/host/env.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pc/machine.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"
#include "support/door_reset.h"
#include "support/key_wait_testing.h"
#include "support/keyboard_testing.h"
#include "support/memory_line.h"
#include "support/scratch_dir.h"
#include "support/screen_rows.h"
#include "support/ticks_testing.h"
#include "support/whole_file.h"

namespace door_input_test {

namespace fs = std::filesystem;

// The fake BIOS clock and what the idle wait was asked for.
inline uint32_t gNow = 0;
inline uint32_t gWaits = 0;
inline uint32_t gLastWaitMillis = 0;
inline uint32_t FakeTicks() { return gNow; }
// A wait lets the clock run on by the time asked for (at least one tick),
// and the card moves what the line holds.
// What happens at the next idle waits, one step each: keys that come while
// the door waits, at the moment the test wants them.
inline std::deque<std::function<void()>> gAtWaits;
inline void FakeWait(uint32_t millis) {
    if (!gAtWaits.empty()) {
        auto step = std::move(gAtWaits.front());
        gAtWaits.pop_front();
        step();
    }
    ++gWaits;
    gLastWaitMillis = millis;
    gNow += static_cast<uint32_t>(millis / 54.9254) + 1;
    for (int i = 0; i < 8; ++i) platform::MachinePoll();
}
// Seconds of the fake clock, as the door counts them (18.2 ticks a second).
inline uint32_t Ticks(double seconds) { return static_cast<uint32_t>(seconds * 18.2 + 0.999); }

// A session that ends inside a test (not inside a death test's child) would
// end the test program with exit code 0, which reads as a pass: it is made a
// failure instead.
inline pid_t gTestPid = 0;
inline void ExitInsideTest() {
    if (gTestPid != getpid()) return;
    std::fputs("FAILED: the door ended the test program in the middle of a test\n", stderr);
    _exit(1);
}

class DoorInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool hooked = std::atexit(ExitInsideTest) == 0;
        (void)hooked;
        gTestPid = getpid();
        dir_ = support::FreshScratchDir("pelzo_input_");
        support::ResetDoor();
        gNow = 400000;
        gWaits = 0;
        gAtWaits.clear();
        platform::SetTickSource(FakeTicks);
        SetKeyIdleWait(FakeWait);
        setenv("SYSTEM", dir_.c_str(), 1);

        config_.SetDropDir(dir_.string());
        config_.SetCaptureDir(dir_.string());
        config_.SetComPort(1);
        config_.SetStatusTextColor(15);
        config_.SetStatusBackColor(1);
        info_.SetUserName("Jane Caller");
        info_.SetSecondsLeft(3600);
        info_.SetLocalSession(false);
        info_.SetStatusLineOn(true);
        info_.SetTerminalType("ANS");
        info_.SetConnectSpeed(19200);
        platform::SetCommandLine(3, args_);
    }
    void TearDown() override {
        gTestPid = 0;
        if (Session.Port) PortClose(Session.Port);
        ResetSessionState();
        KeyInputReset();
        SetKeyIdleWait(nullptr);
        platform::KeyQueueClear();
        platform::ClearLineSignals();
        platform::SetTickSource(nullptr);
        unsetenv("SYSTEM");
        fs::remove_all(dir_);
    }

    // The drop files as the BBS leaves them, then the session start.
    void Start() {
        WriteRecord(dir_ / "CONFIG.1", config_.Bytes(), NodeConfigRecord::kSize);
        WriteRecord(dir_ / "SXDOOR.1", info_.Bytes(), DoorInfoRecord::kSize);
        if (!info_.LocalSession()) line_ = platform::AttachMemoryLine(1);
        Session.SessionStartTick = gNow;
        DoorStartup();
        Caller();  // nothing of the start-up counts
    }

    // Everything the caller has received since the last look.
    std::string Caller() {
        if (!line_) return "";
        if (Session.Port) PortDrain(Session.Port, 100);
        for (int i = 0; i < 50; ++i) platform::MachinePoll();
        return line_->TakeSent();
    }
    // Bytes from the caller, moved on into the port's receive buffer.
    void Type(const std::string& keys) {
        line_->Send(keys);
        for (int i = 0; i < 50; ++i) platform::MachinePoll();
    }

    // The record the session end wrote back.
    DoorInfoRecord WrittenBack() {
        DoorInfoRecord r;
        EXPECT_EQ(ReadDoorInfo((dir_ / "SXDOOR.1").string(), r), 0);
        return r;
    }
public:
    static std::string ScreenRow(int row, int from = 1, int to = 80) { return support::ScreenRow(row, from, to); }
    static std::string Trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

protected:
    fs::path dir_;
    NodeConfigRecord config_;
    DoorInfoRecord info_;
    std::shared_ptr<platform::MemoryLineEnd> line_;
    char* args_[3] = {const_cast<char*>("pelzolog"), const_cast<char*>("1"), const_cast<char*>("0")};

private:
    static void WriteRecord(const fs::path& p, const uint8_t* bytes, std::size_t size) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
};

}  // namespace door_input_test
