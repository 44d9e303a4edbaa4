#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/host/signals.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/case_name.h"
#include "support/heap_testing.h"

namespace {

using namespace platform;

// Handlers that leave their mark on standard error, where the death test
// reads it.
void MarkA() { std::fputs("[A]", stderr); }
void MarkB() { std::fputs("[B]", stderr); }
void MarkC() { std::fputs("[C]", stderr); }
void FailingB() {
    std::fputs("[B]", stderr);
    RuntimeError(5, "close X");
}
// The console's row 5 as text, to show the report reached the local screen.
void DumpRow5() {
    std::string row;
    for (int col = 1; col <= kScreenCols; ++col) row += static_cast<char>(ScreenChar(5, col));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    std::fprintf(stderr, "<row5:%s>", row.c_str());
}

void InstallAbc() {
    ExitHandlersReset();
    AddExitHandler(MarkA);
    AddExitHandler(MarkB);
    AddExitHandler(MarkC);
}

TEST(ExitDeathTest, RuntimeErrorReportsThenRunsHandlersLastFirst) {
    EXPECT_EXIT(
        {
            InstallAbc();
            RuntimeError(2, "open C:\\BBS\\CONFIG.02");
        },
        ::testing::ExitedWithCode(2), "Runtime error 2 at open C:\\\\BBS\\\\CONFIG\\.02\n\\[C\\]\\[B\\]\\[A\\]$");
}

TEST(ExitDeathTest, ReportIsOnTheLocalConsole) {
    EXPECT_EXIT(
        {
            ExitHandlersReset();
            ConsoleInit();
            ConClrScr();
            ConGotoXY(1, 5);
            AddExitHandler(DumpRow5);
            RuntimeError(100, "read SXDOOR.1");
        },
        ::testing::ExitedWithCode(100), "<row5:Runtime error 100 at read SXDOOR\\.1>");
}

TEST(ExitDeathTest, ReportWithoutConsoleSetUpDoesNotCrash) {
    EXPECT_EXIT(RuntimeError(3, "open X"), ::testing::ExitedWithCode(3), "Runtime error 3 at open X");
}

TEST(ExitDeathTest, CheckIoNamesPlaceAndFile) {
    EXPECT_EXIT(
        {
            CheckIo(0, "open", "A.DAT");  // success: nothing happens
            CheckIo(kRunReadPastEof, "read", "C:\\BBS\\PELZOLOG.DAT");
        },
        ::testing::ExitedWithCode(100), "^Runtime error 100 at read C:\\\\BBS\\\\PELZOLOG\\.DAT\n$");
}

// A handle gone stale on a network file system is no permission problem: the
// report says what it was, and the code is that of a failed open.
TEST(ExitDeathTest, AStaleHandleIsNamedInWords) {
    EXPECT_EXIT(CheckIo(kHostStaleHandle, "read", "C:\\BBS\\DROP\\SXDOOR.5"), ::testing::ExitedWithCode(5),
                "^Runtime error 5 at read C:\\\\BBS\\\\DROP\\\\SXDOOR\\.5: stale file handle on a network file "
                "system\n$");
}

// A handler that fails itself: the rest still run, each once, and its own
// error number is the exit code, also when the end began with std::exit.
struct FailCase {
    const char* name;
    void (*end)();
};

class FailingHandler : public ::testing::TestWithParam<FailCase> {};

TEST_P(FailingHandler, DoesNotRepeatOthers) {
    EXPECT_EXIT(
        {
            ExitHandlersReset();
            AddExitHandler(MarkA);
            AddExitHandler(FailingB);
            AddExitHandler(MarkC);
            GetParam().end();
        },
        ::testing::ExitedWithCode(5), "^\\[C\\]\\[B\\]Runtime error 5 at close X\n\\[A\\]$")
        << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Ways, FailingHandler,
                         ::testing::Values(FailCase{"DosExit", [] { DosExit(0); }},
                                           FailCase{"std::exit", [] { std::exit(0); }}),
                         support::CaseName());

struct EndCase {
    const char* name;
    void (*end)();
    int code;
};

class ExitEnds : public ::testing::TestWithParam<EndCase> {};

// However the program ends, the handlers run once, last installed first.
TEST_P(ExitEnds, RunHandlersOnce) {
    const EndCase& c = GetParam();
    EXPECT_EXIT(
        {
            InstallAbc();
            c.end();
        },
        ::testing::ExitedWithCode(c.code), "^\\[C\\]\\[B\\]\\[A\\]$")
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitEnds,
                         ::testing::Values(EndCase{"DosExit", [] { DosExit(7); }, 7},
                                           EndCase{"std::exit", [] { std::exit(3); }, 3},
                                           EndCase{"handler list run by hand first", [] {
                                               RunExitHandlers();
                                               DosExit(4);
                                           }, 4}),
                         support::CaseName());

// The handler only records: nothing runs inside it (clean-up there can
// deadlock when the signal lands in the allocator); the main flow's next look
// runs the handlers and ends the program by the signal.
TEST(ExitDeathTest, InterruptAndQuitAreActedOnByTheMainFlow) {
    for (int sig : {SIGINT, SIGQUIT}) {
        EXPECT_EXIT(
            {
                InstallAbc();
                std::raise(sig);
                std::fputs("[still running]", stderr);
                if (PendingEndSignal() != sig) std::_Exit(3);
                ActOnInterrupt();
                std::_Exit(4);  // not reached
            },
            ::testing::KilledBySignal(sig), "^\\[still running\\]\\[C\\]\\[B\\]\\[A\\]$")
            << sig;
    }
}

std::vector<char> order;
void RecA() { order.push_back('a'); }
void RecB() { order.push_back('b'); }

TEST(ExitHandlers, RunExitHandlersRunsEachOnce) {
    ExitHandlersReset();
    order.clear();
    AddExitHandler(RecA);
    AddExitHandler(RecB);
    RunExitHandlers();
    RunExitHandlers();
    EXPECT_EQ(order, (std::vector<char>{'b', 'a'}));
}

TEST(Heap, BlocksCountAgainst256K) {
    HeapReset();
    EXPECT_EQ(HeapMemAvail(), 262144u);
    void* a = HeapGetMem(4096);
    void* b = HeapGetMem(1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(HeapMemAvail(), 262144u - 5096u);
    HeapFreeMem(a, 4096);
    EXPECT_EQ(HeapMemAvail(), 262144u - 1000u);
    HeapFreeMem(b, 1000);
    EXPECT_EQ(HeapMemAvail(), 262144u);
    void* all = HeapGetMem(262144);  // exactly what is left still fits
    EXPECT_EQ(HeapMemAvail(), 0u);
    HeapFreeMem(all, 262144);
}

TEST(HeapDeathTest, OverflowIsRuntimeError203) {
    EXPECT_EXIT(
        {
            HeapReset();
            // Held where the leak checker sees it: the program ends with it
            // still allocated, as the door's port buffers are at a runtime
            // error.
            [[maybe_unused]] static void* volatile keep = nullptr;
            keep = HeapGetMem(200000);
            HeapGetMem(70000);
        },
        ::testing::ExitedWithCode(203), "Runtime error 203 at ");
}

}  // namespace
