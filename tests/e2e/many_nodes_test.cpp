// A busy multi-node board: eight copies of the door, each its own node and
// caller on standard input and output, logging on at the same moment on one
// BBS directory, again and again, through the whole logon: a new caller is
// asked for a style (and answers Normal), a known one gets the script. The
// shared preference file must keep every caller's record exactly once, and
// every drop file must stay a whole record of its own caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/prefs.h"
#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodes = 8, kRounds = 6;

class ManyNodes : public e2e::BbsFixture {};

// Round r's caller on node n; every other round the callers come back, so
// both the lookup of a stored record and the append of a new one race.
std::string Caller(int round, int node) {
    const int visit = round % 2 == 1 ? round - 1 : round;
    return "Caller " + std::to_string(visit) + " on " + std::to_string(node);
}

TEST_F(ManyNodes, EightNodesLoggingOnAtOnceLoseNoRecord) {
    info_.SetLocalSession(false);
    env_["COM1"] = "stdio";
    for (int node = 1; node <= kNodes; ++node) {
        const fs::path work = root_ / ("work" + std::to_string(node));
        fs::create_directories(work);
        std::ofstream(work / "PelzoLog.Cnf") << "LOGON.SCR\r\nLOGON.SCR\r\nLOGON.SCR\r\n";
        std::ofstream(work / "LOGON.SCR") << "@X0EWelcome to node " << node << "\r\n";
        std::ofstream(work / "answer") << "N";
    }
    std::set<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int node = 1; node <= kNodes; ++node) {
            info_.SetUserName(Caller(round, node));
            WriteDropFiles(std::to_string(node));
            expected.insert(Caller(round, node));
        }
        const std::string config1 = e2e::ReadWhole(bbs_ / "CONFIG.1");

        std::vector<e2e::RunResult> results(kNodes);
        // Nodes count from 1.
        auto result = [&](int node) -> e2e::RunResult& { return results[static_cast<std::size_t>(node - 1)]; };
        std::vector<std::thread> doors;
        for (int node = 1; node <= kNodes; ++node)
            doors.emplace_back([&, node] {
                // The caller answers N once the door is up (a key typed while the
                // door starts is lost, as on a modem line) and stays on the line
                // until the script has ended.
                result(node) = e2e::RunProgram(
                    "/bin/sh", {"-c", "(sleep 1; cat answer; sleep 0.5) | exec \"$0\" \"$@\"", e2e::BuiltProgram("pelzolog"),
                                std::to_string(node), "0"},
                    env_, root_ / ("work" + std::to_string(node)));
            });
        for (auto& d : doors) d.join();
        for (int node = 1; node <= kNodes; ++node) {
            EXPECT_EQ(result(node).exitCode, 0) << "node " << node << ": " << result(node).err;
            EXPECT_NE(result(node).out.find("Welcome to node " + std::to_string(node)), std::string::npos)
                << "node " << node << " did not reach its script";
            // The record is whole and still this node's caller's.
            DoorInfoRecord back;
            EXPECT_EQ(e2e::ReadWhole(bbs_ / "drop" / ("SXDOOR." + std::to_string(node))).size(), DoorInfoRecord::kSize);
            ASSERT_EQ(ReadDoorInfo((bbs_ / "drop" / ("SXDOOR." + std::to_string(node))).string(), back), 0);
            EXPECT_EQ(back.UserName(), Caller(round, node));
        }
        EXPECT_EQ(e2e::ReadWhole(bbs_ / "CONFIG.1"), config1);

        const std::string prefs = e2e::ReadWhole(bbs_ / "drop" / "PelzoLog.Dat");
        ASSERT_EQ(prefs.size() % 32, 0u);
        std::multiset<std::string> stored;
        for (std::size_t at = 0; at < prefs.size(); at += 32) {
            stored.insert(prefs.substr(at + 1, static_cast<uint8_t>(prefs[at])));
            EXPECT_TRUE(prefs[at + 31] == kLogonAsk) << "a style other than Ask was stored";
        }
        EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
        EXPECT_EQ(stored.size(), expected.size()) << "a caller's record was written twice";
    }
}

}  // namespace
