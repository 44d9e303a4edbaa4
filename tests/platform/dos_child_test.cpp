// Child programs: run without a shell, arguments that name files passed as
// host paths, the caller's lines handed over in COMn, and the door's own
// output on the line before the child writes.
#include "platform/dos/child.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "hw/uart_16550.h"
#include "platform/dos_test_dir.h"
#include "platform/lines/host_line.h"
#include "platform/pc/machine.h"
#include "support/machine_control.h"
#include "support/read_available.h"

namespace {

using dostest::TempDir;

constexpr uint16_t kCom1 = 0x3F8;

using support::ReadAvailable;

class DosChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineReset();
        // The child records its arguments and COM1, then writes to the line
        // it was handed.
        dir.Write("record.sh",
                  "#!/bin/sh\n"
                  "out=\"$(dirname \"$0\")/record.txt\"\n"
                  "for a in \"$@\"; do echo \"arg=$a\" >>\"$out\"; done\n"
                  "echo \"COM1=$COM1\" >>\"$out\"\n"
                  "case \"$COM1\" in fd:*) printf 'from the child' >&\"${COM1#fd:}\" ;; esac\n");
        chmod((dir / "record.sh").c_str(), 0755);
    }
    void TearDown() override { platform::MachineReset(); }

    TempDir dir;
};

TEST_F(DosChildTest, WordsNamingFilesBecomeHostPaths) {
    dir.MakeDir("Doors");
    dir.Write("Doors/News.Bat", "echo news\n");
    const std::string dosDir = dostest::AsDosName(dir.Path());
    const auto args = platform::ChildArguments("/C  " + dosDir + "\\DOORS\\NEWS.BAT 2");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "/C");
    EXPECT_EQ(args[1], dir / "Doors/News.Bat");
    EXPECT_EQ(args[2], "2");  // no such file: as written
}

TEST_F(DosChildTest, ChildGetsTheLineAfterTheDoorsOutput) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int far = pair[0], near = pair[1];
    platform::SetTestLine(1, platform::OpenHostLineSetting("fd:" + std::to_string(near)));
    platform::IoWrite(kCom1 + uart::IER, 0);  // the card opens its line
    // The door's last byte, still in the card when the child starts.
    platform::IoWrite(kCom1 + uart::THR, '!');

    const std::string dosScript = dostest::AsDosName(dir / "record.sh");
    EXPECT_TRUE(platform::RunChildProgram(dosScript, "/C " + dosScript + " 2"));
    EXPECT_EQ(dir.Read("record.txt"), "arg=/C\narg=" + (dir / "record.sh") + "\narg=2\nCOM1=fd:" +
                                          std::to_string(near) + "\n");
    EXPECT_EQ(ReadAvailable(far), "!from the child");
    close(far);
    close(near);
}

TEST_F(DosChildTest, ProgramThatCannotStartIsReported) {
    EXPECT_FALSE(platform::RunChildProgram(dir / "no-such-program", "/C x"));
    EXPECT_FALSE(platform::RunChildProgram("", "/C x"));
}

}  // namespace
