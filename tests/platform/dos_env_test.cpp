/*
 * Checks how the door sees its command line and its environment. SetArgs hands a host argv to
 * SetCommandLine, and ParamCount and ParamStr then give the words found in it. That command line
 * stays in force between calls, so each case sets its own. The environment test puts host
 * variables in place with ScopedEnv and reads them back through GetEnv.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_test_dir.h"
#include "platform/host/env.h"
#include "support/case_name.h"

namespace {

using dostest::ScopedEnv;
using namespace platform;

void SetArgs(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Ends the array with a null pointer, as main's argv does; it is not part of the count.
    argv.push_back(nullptr);
    SetCommandLine(static_cast<int>(args.size()), argv.data());
}

// argv starts with the program's name, which params leaves out.
struct ArgsCase {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> params;
};

class CommandLineWords : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLineWords, CountAndText) {
    SetArgs(GetParam().argv);
    const auto& want = GetParam().params;
    ASSERT_EQ(ParamCount(), static_cast<int>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(ParamStr(static_cast<int>(i + 1)), want[i]);
    // Numbers outside the range give an empty text, while 0 gives the program's name, which
    // ParamCount does not include.
    EXPECT_EQ(ParamStr(ParamCount() + 1), "");
    EXPECT_EQ(ParamStr(-1), "");
    EXPECT_EQ(ParamStr(0), GetParam().argv[0]);
}

// The door sees one command tail split at blanks, as DOS gives it.
INSTANTIATE_TEST_SUITE_P(Tails, CommandLineWords,
                         ::testing::Values(ArgsCase{"TwoArguments", {"pelzolog", "2", "0"}, {"2", "0"}},
                                           ArgsCase{"NoArguments", {"pelzolog"}, {}},
                                           ArgsCase{"TwoWordsInOneArgument", {"pelzolog", "2 0"}, {"2", "0"}},
                                           ArgsCase{"BlanksAndEmptyArguments", {"pelzolog", "  1\t", "", "x"}, {"1", "x"}}),
                         support::CaseName());

TEST(Environment, NameIsUpperCasedAndCut) {
    ScopedEnv system("SYSTEM", "/srv/bbs");
    EXPECT_EQ(GetEnv("system"), "/srv/bbs");
    EXPECT_EQ(GetEnv("SyStEm"), "/srv/bbs");

    const std::string name31 = "PELZO_ENV_NAME_OF_31_CHARACTERS";
    ASSERT_EQ(name31.size(), 31u);
    ScopedEnv longName(name31.c_str(), "cut");
    // The name is cut to its first 31 characters before the lookup, so the tail _AND_MORE makes no
    // difference.
    EXPECT_EQ(GetEnv("pelzo_env_name_of_31_characters_AND_MORE"), "cut");

    ScopedEnv missing("PELZO_NOT_SET", nullptr);
    EXPECT_EQ(GetEnv("pelzo_not_set"), "");
    ScopedEnv lower("comspec_lower", "no");
    EXPECT_EQ(GetEnv("comspec_lower"), "");  // only the upper-case name is looked up
}

}  // namespace
