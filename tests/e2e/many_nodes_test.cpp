// A busy multi-node board: eight copies of the door, each its own node and
// caller, logging on at the same moment on one BBS directory, again and
// again. The shared preference file must keep every caller's record exactly
// once, and no drop file may change under a door that only reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodes = 8, kRounds = 12;

class ManyNodes : public e2e::BbsFixture {};

// Round r's caller on node n; every other round the callers come back, so
// both the lookup of a stored record and the append of a new one race.
std::string Caller(int round, int node) {
    const int visit = round % 2 == 1 ? round - 1 : round;
    return "Caller " + std::to_string(visit) + " on " + std::to_string(node);
}

TEST_F(ManyNodes, EightNodesLoggingOnAtOnceLoseNoRecord) {
    std::map<int, std::string> dropImages;
    for (int node = 1; node <= kNodes; ++node) fs::create_directories(root_ / ("work" + std::to_string(node)));
    std::set<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int node = 1; node <= kNodes; ++node) {
            info_.SetUserName(Caller(round, node));
            WriteDropFiles(std::to_string(node));
            expected.insert(Caller(round, node));
        }
        const std::string config1 = e2e::ReadWhole(bbs_ / "CONFIG.1");
        std::vector<std::string> infos;
        for (int node = 1; node <= kNodes; ++node)
            infos.push_back(e2e::ReadWhole(bbs_ / "drop" / ("SXDOOR." + std::to_string(node))));

        std::vector<e2e::RunResult> results(kNodes);
        std::vector<std::thread> doors;
        for (int node = 1; node <= kNodes; ++node)
            doors.emplace_back([&, node] {
                results[node - 1] = e2e::RunProgram(e2e::BuiltProgram("pelzolog"), {std::to_string(node), "0"},
                                                    env_, root_ / ("work" + std::to_string(node)));
            });
        for (auto& d : doors) d.join();
        for (int node = 1; node <= kNodes; ++node) {
            EXPECT_EQ(results[node - 1].exitCode, 0) << "node " << node << ": " << results[node - 1].err;
            EXPECT_EQ(e2e::ReadWhole(bbs_ / "drop" / ("SXDOOR." + std::to_string(node))), infos[node - 1]);
        }
        EXPECT_EQ(e2e::ReadWhole(bbs_ / "CONFIG.1"), config1);

        const std::string prefs = e2e::ReadWhole(bbs_ / "drop" / "PelzoLog.Dat");
        ASSERT_EQ(prefs.size() % 32, 0u);
        std::multiset<std::string> stored;
        for (std::size_t at = 0; at < prefs.size(); at += 32) {
            stored.insert(prefs.substr(at + 1, static_cast<uint8_t>(prefs[at])));
            EXPECT_EQ(prefs[at + 31], 4);
        }
        EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
        EXPECT_EQ(stored.size(), expected.size()) << "a caller's record was written twice";
    }
}

}  // namespace
