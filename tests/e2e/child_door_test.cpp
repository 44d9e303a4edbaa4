// A logon script's child door as a sysop and a caller meet it: the built
// program in a tmux pane (the sysop's terminal), the caller on a
// pseudo-terminal, the sample COMSPEC running a batch file that writes CP437
// art and reads lines. On its own terminal the child's output reaches the
// caller, the sysop's pane and a seat; the caller's keys and the sysop's
// ordinary keys reach the child; every end of the session meanwhile (the
// caller gone, time up, Alt-H, Alt-X, a signal to the door) ends the child
// and its group too. The direct way (PELZO_CHILD_LINE=direct) passes the
// door's signals on as well. No test leaves a process behind.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

#include "door_in_tmux.h"
#include "e2e/live_caller.h"
#include "support/free_port.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The child: its pid and its group's sleeper noted, CP437 box corners, what
// it was told, a line read from the caller and one from the sysop. Each
// signal it gets is noted by name before it ends.
constexpr const char* kTalkingKid = R"sh(
for s in HUP TERM INT QUIT; do trap "echo $s >>\"\$CHILD_OUT/kid.sig\"; exit 3" $s; done
echo $$ >"$CHILD_OUT/kid.pid"
sleep 600 &
echo $! >"$CHILD_OUT/grandkid.pid"
printf '\311\315\315\273 kid on line\r\n'
printf 'COM1=%s TERM=%s SIZE=%s\r\n' "$COM1" "$TERM" "$(stty size)"
printf 'Name? '
read -r name
printf '%s' "$name" >"$CHILD_OUT/kid.read"
printf 'Hello %s!\r\n' "$name"
printf 'Sysop? '
read -r sysop
printf '%s' "$sysop" >"$CHILD_OUT/kid.sysop"
printf 'Bye %s.\r\n' "$sysop"
kill $! 2>/dev/null
)sh";

// A child that will not end by itself, and takes no notice of the signals
// that ask it to.
constexpr const char* kStubbornKid = R"sh(
trap '' HUP TERM INT QUIT
echo $$ >"$CHILD_OUT/kid.pid"
sleep 600 &
echo $! >"$CHILD_OUT/grandkid.pid"
printf 'Stubborn kid\r\n'
while :; do wait; done
)sh";

// True when the process is gone (reaped, or a zombie no one waits for).
bool Gone(pid_t pid) {
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class ChildDoor : public DoorInTmux {
protected:
    void SetUp() override {
        DoorInTmux::SetUp();
        config_.SetDoorDirs(0, "C:\\BBS\\DOORS");
        fs::create_directories(bbs_ / "doors");
        env_["COMSPEC"] = std::string(PELZO_SOURCE_DIR) + "/examples/bbs/command.sh";
        env_["CHILD_OUT"] = out_.string();
        // Jane's stored style is Normal: the script plays at once.
        WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", PrefRecord("Jane Caller", 1));
        const fs::path work = root_ / "work";
        WriteWhole(work / "PelzoLog.Cnf", "LOGON.SCR\r\nLOGON.SCR\r\nLOGON.SCR\r\n");
        WriteWhole(work / "LOGON.SCR", "before\r\n@DOOR:KID@\r\nafter the kid\r\n");
    }
    void TearDown() override {
        // Whatever a failed case left running.
        for (pid_t pid : {NotedPid("kid.pid"), NotedPid("grandkid.pid")})
            if (pid > 0 && !Gone(pid)) kill(pid, SIGKILL);
        DoorInTmux::TearDown();
    }

    void Kid(const std::string& body) { WriteWhole(bbs_ / "doors" / "KID.Bat", body); }
    pid_t NotedPid(const char* name) {
        const std::string text = ReadWhole(out_ / name);
        return text.empty() ? 0 : static_cast<pid_t>(std::atoi(text.c_str()));
    }
    // The door in its pane, its child started and noted.
    void StartWithKid() {
        StartInPane(BuiltProgram("pelzolog"), "1 0");
        ASSERT_TRUE(WaitFor([&] { return NotedPid("grandkid.pid") > 0; }, 10s)) << Pane();
        pid_ = PaneChild();
        ASSERT_GT(pid_, 0);
    }
    void ExpectKidsGone() {
        for (const char* name : {"kid.pid", "grandkid.pid"}) {
            const pid_t pid = NotedPid(name);
            ASSERT_GT(pid, 0) << name;
            EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 2s)) << name << " outlived the door";
        }
    }
    // A fresh run in the same test, with a caller's line of its own.
    void Again() {
        Tmux("kill-server >/dev/null 2>&1");
        fs::remove_all(out_);
        fs::create_directories(out_);
        caller_.clear();
        OpenCallerLine();
    }
};

TEST_F(ChildDoor, TheChildTalksWithTheCallerAndTheSysopWatches) {
    Kid(kTalkingKid);
    StartWithKid();
    ASSERT_TRUE(CallerSees("Name? ", 10s)) << caller_;
    // The caller gets the child's bytes as written; the child has a terminal
    // of its own, named in COM1, 80 x 25 since a pty caller reports no size.
    EXPECT_NE(caller_.find("\xC9\xCD\xCD\xBB kid on line\r"), std::string::npos) << caller_;
    EXPECT_EQ(caller_.find("COM1=" + env_["COM1"] + " "), std::string::npos) << "the child got the caller's line";
    EXPECT_NE(caller_.find("COM1=/dev/pts/"), std::string::npos) << caller_;
    EXPECT_NE(caller_.find("TERM=ansi SIZE=25 80\r"), std::string::npos) << caller_;
    // The sysop's pane shows it drawn, CP437 as the glyphs, below the status line.
    EXPECT_TRUE(PaneShows("\u2554\u2550\u2550\u2557 kid on line", 5s)) << Pane();
    EXPECT_GT(MinutesShown(), 0) << Pane();

    // A seat shows the same screen.
    std::string seatEnv = "env -i TERM=xterm-256color LANG=C.UTF-8";
    for (const auto& [k, v] : env_) seatEnv += " " + Quoted(k + "=" + v);
    ASSERT_EQ(Tmux("new-session -d -s seat -x 80 -y 26 " +
                   Quoted(seatEnv + " " + Quoted(BuiltProgram("pelzolog")) + " --attach 1; sleep 600")),
              0);
    const auto seatShows = [&](const std::string& text) {
        const std::string file = (root_ / "seat.txt").string();
        Tmux("capture-pane -p -t seat >" + Quoted(file));
        return ReadWhole(file).find(text) != std::string::npos;
    };
    EXPECT_TRUE(WaitFor([&] { return seatShows("kid on line"); }, 10s));

    // The caller's keys reach the child (echoed by its terminal).
    CallerTypes("Bob\r");
    ASSERT_TRUE(CallerSees("Hello Bob!", 5s)) << caller_;
    EXPECT_EQ(ReadWhole(out_ / "kid.read"), "Bob");
    EXPECT_TRUE(PaneShows("Hello Bob!", 5s)) << Pane();
    EXPECT_TRUE(WaitFor([&] { return seatShows("Hello Bob!"); }, 5s));

    // PgUp works as at any prompt; the sysop's ordinary keys go to the child.
    ASSERT_TRUE(CallerSees("Sysop? ", 5s)) << caller_;
    const int minutes = MinutesShown();
    SysopPresses("PageUp");
    EXPECT_TRUE(WaitFor([&] { return MinutesShown() >= minutes + 4; }, 5s)) << Pane();
    SysopPresses("S y s Enter");
    ASSERT_TRUE(CallerSees("Bye Sys.", 5s)) << caller_;
    EXPECT_EQ(ReadWhole(out_ / "kid.sysop"), "Sys");

    // The script goes on; the status line is there afterwards.
    ASSERT_TRUE(CallerSees("after the kid", 10s)) << caller_;
    EXPECT_EQ(ExitCode(10s), 0) << Pane();
    EXPECT_TRUE(PaneShows("after the kid", 2s)) << Pane();
    EXPECT_GT(MinutesShown(), 0) << Pane();
    EXPECT_EQ(ReadWhole(out_ / "kid.sig"), "");
    ExpectKidsGone();
    ExpectTerminalRestored();
}

// The child's CP437 goes through the port's conversion like the door's own.
TEST_F(ChildDoor, AUtf8CallerSeesTheChildsBoxDrawing) {
    Kid(kTalkingKid);
    env_["PELZO_CHARSET"] = "utf8";
    StartWithKid();
    ASSERT_TRUE(CallerSees("Name? ", 10s)) << caller_;
    EXPECT_NE(caller_.find("\u2554\u2550\u2550\u2557 kid on line\r\n"), std::string::npos) << caller_;
    // The sysop's screen is CP437 and shows the glyphs as before.
    EXPECT_TRUE(PaneShows("\u2554\u2550\u2550\u2557 kid on line", 5s)) << Pane();
    CallerTypes("Bob\r");
    ASSERT_TRUE(CallerSees("Sysop? ", 5s)) << caller_;
    SysopPresses("Enter");
    EXPECT_EQ(ExitCode(10s), 0) << Pane();
    ExpectKidsGone();
}

struct EndCase {
    const char* name;
    const char* way;       // PELZO_CHILD_LINE
    int32_t secondsLeft;
    int doorSignal;        // 0: none
    const char* keys;      // the sysop's, or nullptr
    bool callerHangsUp;
    const char* kidGot;    // the signal the child noted
    bool carrierLost;
};

TEST_F(ChildDoor, EveryEndOfTheSessionEndsTheChildAndItsGroup) {
    const EndCase cases[] = {
        {"time runs out", "", 4, 0, nullptr, false, "HUP\n", false},
        {"caller hangs up", "", 3600, 0, nullptr, true, "HUP\n", true},
        {"Alt-H", "", 3600, 0, "M-h", false, "HUP\n", false},
        {"Alt-X", "", 3600, 0, "M-x", false, "HUP\n", false},
        {"terminate signal", "", 3600, SIGTERM, nullptr, false, "TERM\n", false},
        {"hang-up signal", "", 3600, SIGHUP, nullptr, false, "HUP\n", true},
        {"terminate signal, direct", "direct", 3600, SIGTERM, nullptr, false, "TERM\n", false},
        {"hang-up signal, direct", "direct", 3600, SIGHUP, nullptr, false, "HUP\n", true},
    };
    Kid(kTalkingKid);
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Again();
        info_.SetSecondsLeft(c.secondsLeft);
        env_["PELZO_CHILD_LINE"] = c.way;
        StartWithKid();
        if (std::string(c.way).empty()) {
            ASSERT_TRUE(CallerSees("Name? ", 10s)) << caller_;
        }
        const auto at = Clock::now();
        if (c.callerHangsUp) CallerHangsUp();
        if (c.keys) SysopPresses(c.keys);
        if (c.doorSignal) {
            ASSERT_EQ(kill(pid_, c.doorSignal), 0);
        }
        EXPECT_EQ(ExitCode(10s), 0) << Pane();
        if (c.secondsLeft > 60) {
            EXPECT_LT(Clock::now() - at, 1500ms);
        }
        EXPECT_EQ(ReadWhole(out_ / "kid.sig"), c.kidGot);
        EXPECT_EQ(WrittenBack().CarrierLost(), c.carrierLost);
        if (c.secondsLeft < 60) {
            EXPECT_LE(WrittenBack().SecondsLeft(), 0);
            EXPECT_TRUE(CallerSees("Warning only 2 minutes left!!!", 1s)) << caller_;
        }
        ExpectKidsGone();
        ExpectTerminalRestored();
    }
}

TEST_F(ChildDoor, AnInterruptToTheDoorReachesTheChildAndEndsTheDoorByIt) {
    Kid(kTalkingKid);
    for (const char* way : {"", "direct"}) {
        SCOPED_TRACE(*way ? way : "own terminal");
        Again();
        env_["PELZO_CHILD_LINE"] = way;
        StartWithKid();
        ASSERT_EQ(kill(pid_, SIGINT), 0);
        EXPECT_EQ(ExitCode(10s), 128 + SIGINT) << Pane();
        EXPECT_EQ(ReadWhole(out_ / "kid.sig"), "INT\n");
        ExpectKidsGone();
        ExpectTerminalRestored();
    }
}

TEST_F(ChildDoor, AChildThatIgnoresTheSignalIsKilledAfterTheGrace) {
    Kid(kStubbornKid);
    StartWithKid();
    ASSERT_TRUE(CallerSees("Stubborn kid", 10s)) << caller_;
    const auto at = Clock::now();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(ExitCode(15s), 0) << Pane();
    const auto took = Clock::now() - at;
    EXPECT_GE(took, 4500ms);
    EXPECT_LT(took, 8s);
    EXPECT_FALSE(WrittenBack().CarrierLost());
    ExpectKidsGone();
}

TEST_F(ChildDoor, AChildNeverOutlivesAKilledDoor) {
    Kid(kStubbornKid);
    for (const char* way : {"", "direct"}) {
        SCOPED_TRACE(*way ? way : "own terminal");
        Again();
        env_["PELZO_CHILD_LINE"] = way;
        StartWithKid();
        ASSERT_EQ(kill(pid_, SIGKILL), 0);
        // Its whole group, though every process of it ignores the signals.
        ExpectKidsGone();
    }
}

// The sysop is told on the local screen why a door did not run.
TEST_F(ChildDoor, ADoorThatCannotRunIsNamedOnTheSysopsScreen) {
    WriteWhole(root_ / "work" / "LOGON.SCR", "before\r\n@DOOR:GONE@\r\nafter the kid\r\n");
    StartInPane(BuiltProgram("pelzolog"), "1 0");
    EXPECT_EQ(ExitCode(10s), 0) << Pane();
    EXPECT_TRUE(PaneShows("@DOOR:GONE not run: no batch file C:\\BBS\\DOORS\\GONE.Bat", 2s)) << Pane();
    EXPECT_TRUE(PaneShows("after the kid", 2s)) << Pane();
    ReadCaller();
    EXPECT_EQ(caller_.find("not run"), std::string::npos) << "the caller was told";
}

// A telnet caller whose client answers the door's option offers as clients
// do, after the door sent them; the door reads no key before the script's
// child. Whatever way the child has, its first read holds only what the
// caller typed: on its own terminal the card has taken the commands out, and
// the direct way reads the answers before it hands the socket over.
class ChildDoorTelnet : public BbsFixture {
protected:
    // The board for a telnet caller on listen: whose stored style plays the
    // script at once; the child is KID.Bat, through the sample COMSPEC.
    void Board(const std::string& script, const std::string& kid) {
        config_.SetDoorDirs(0, "C:\\BBS\\DOORS");
        fs::create_directories(bbs_ / "doors");
        WriteDropFiles();
        WriteWhole(Work() / "PelzoLog.Cnf", "LOGON.SCR\r\nLOGON.SCR\r\nLOGON.SCR\r\n");
        WriteWhole(Work() / "LOGON.SCR", script);
        WriteWhole(bbs_ / "doors" / "KID.Bat", kid);
        env_["COMSPEC"] = std::string(PELZO_SOURCE_DIR) + "/examples/bbs/command.sh";
        env_["CHILD_OUT"] = root_.string();
        port_ = support::FreePort();
        env_["COM1"] = "listen:" + std::to_string(port_);
    }
    fs::path Work() const { return root_ / "work"; }
    int port_ = 0;
};

TEST_F(ChildDoorTelnet, TheChildsFirstReadHoldsOnlyWhatTheCallerTyped) {
    struct Case {
        const char* way;
        const char* firstRead;  // hex
    } cases[] = {
        {"", "68690a"},         // a line of its terminal: CR read as LF
        {"direct", "68690d"},  // the socket's bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.way ? c.way : "own terminal");
        fs::remove(root_ / "kid.first");
        WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", PrefRecord("Jane Caller", 1));
        Board("@DOOR:KID@\r\nafter the kid\r\n", R"sh(
case "$COM1" in telnet:fd:*) exec 0<&"${COM1##*:}" 1>&"${COM1##*:}" ;; esac
printf 'Type: '
dd bs=64 count=1 2>/dev/null | od -An -tx1 | tr -d ' \n' >"$CHILD_OUT/kid.first"
printf '\r\nGot it\r\n'
)sh");
        env_["PELZO_CHILD_LINE"] = c.way;
        {
            LiveCaller caller;
            caller.Start(BuiltProgram("pelzolog"), {"1", "0"}, env_, Work());
            ASSERT_TRUE(caller.Dial(port_));
            ASSERT_TRUE(caller.Expect("\xFF\xFB\x01")) << caller.Received();  // WILL ECHO
            caller.Send("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03");  // DO ECHO, DO SGA, WILL SGA
            ASSERT_TRUE(caller.Expect("Type: ")) << caller.Received() << caller.Errors();
            caller.Send("hi\r");
            EXPECT_TRUE(caller.Expect("Got it")) << caller.Received();
            EXPECT_TRUE(caller.Expect("after the kid")) << caller.Received();
            caller.HangUp();
            EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
        }
        EXPECT_EQ(ReadWhole(root_ / "kid.first"), c.firstRead);
    }
}

// A telnet caller's window (NAWS) is the child's terminal size, and a new
// one the caller reports while the child runs follows it there.
TEST_F(ChildDoorTelnet, TheChildsTerminalFollowsTheCallersWindow) {
    WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", PrefRecord("Jane Caller", 1));
    // The child looks at its size until it is the one it waits for.
    Board("@DOOR:KID@\r\n", R"sh(
size_is() { for i in $(seq 100); do [ "$(stty size)" = "$1" ] && return 0; sleep 0.05; done; return 1; }
size_is "30 100" && printf 'FIRST %s\n' "$(stty size)"
size_is "40 132" && printf 'SECOND %s\n' "$(stty size)"
)sh");
    LiveCaller caller;
    caller.Start(BuiltProgram("pelzolog"), {"1", "0"}, env_, Work());
    ASSERT_TRUE(caller.Dial(port_));
    // WILL NAWS and the window at once, as clients send them.
    using namespace std::string_literals;
    caller.Send("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x64\x00\x1E\xFF\xF0"s);
    ASSERT_TRUE(caller.Expect("FIRST 30 100\r\n")) << caller.Received() << caller.Errors();
    caller.Send("\xFF\xFA\x1F\x00\x84\x00\x28\xFF\xF0"s);
    EXPECT_TRUE(caller.Expect("SECOND 40 132\r\n")) << caller.Received();
    caller.HangUp();
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
}

}  // namespace
}  // namespace e2e
