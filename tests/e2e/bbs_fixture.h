#pragma once
// Runs the built programs as a BBS or a sysop would, on a fixture BBS: a
// temporary tree with drive C: (DRIVE_C) holding \BBS and \BBS\DROP, a work
// directory to run in, and the two drop-file records to write there. The
// child gets exactly the environment given, standard input from /dev/null,
// and standard output and error caught in files, so the door runs headless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "door/session/drop_files.h"
#include "support/scratch_dir.h"
#include "support/whole_file.h"

namespace e2e {

struct RunResult {
    int exitCode = -1;  // -1: did not exit normally (killed, timed out)
    std::string out, err;
};

using support::ReadWhole;
using support::WriteWhole;

// One PelzoLog.Dat record as the file holds it: the name as a counted string
// in bytes 0-30, the logon style in byte 31.
inline std::string PrefRecord(const std::string& name, int type) {
    std::string r(32, '\0');
    r[0] = static_cast<char>(name.size());
    r.replace(1, name.size(), name);
    r[31] = static_cast<char>(type);
    return r;
}

// Line n (from 0) of a BBS's text drop file with CR LF line ends, without them.
inline std::string DropFileLine(const std::string& text, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\r', start) - start);
}

// A copy of the sample door directory (examples/bbs) at dir, without the
// sample's own drop files for node 1: the bridge makes them from the BBS's.
inline void CopySampleDoor(const std::filesystem::path& dir) {
    std::filesystem::copy(std::filesystem::path(PELZO_SOURCE_DIR) / "examples" / "bbs", dir,
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(dir / "CONFIG.1");
    std::filesystem::remove(dir / "SXDOOR.1");
}

// The message files a run shows one line through (stdout.<node>.<process>)
// still in dir, by name.
inline std::vector<std::string> MessageFilesLeft(const std::filesystem::path& dir, const std::string& node) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with("stdout." + node)) left.push_back(e.path().filename().string());
    return left;
}

inline std::string BuiltProgram(const std::string& name) { return std::string(PELZO_BINARY_DIR) + "/" + name; }

// A fresh, empty directory for the running test: the process id and the
// test's name keep parallel runs apart.
inline std::filesystem::path FreshTestDir(const std::string& prefix) { return support::FreshScratchDir(prefix); }

// Starts program in workDir with env as its whole environment (nothing is
// inherited), standard input from stdinFd (or /dev/null when it is -1) and
// standard output and error into the two files. The child's pid, or -1.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::filesystem::path& workDir,
                          const std::filesystem::path& outFile, const std::filesystem::path& errFile,
                          int stdinFd = -1) {
    std::vector<std::string> argText{program}, envText;
    argText.insert(argText.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : argText) argv.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(126);
        const int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// As StartProgram, and waits for the end. A program that hangs is killed
// after timeoutSeconds and counts as failed.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::filesystem::path& workDir,
                            int timeoutSeconds = 30, int stdinFd = -1) {
    const std::filesystem::path outFile = workDir / ".run.out", errFile = workDir / ".run.err";
    RunResult result;
    const pid_t pid = StartProgram(program, args, env, workDir, outFile, errFile, stdinFd);
    if (pid < 0) return result;
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!exited) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (exited && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadWhole(outFile);
    result.err = ReadWhole(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return result;
}

// A fixture BBS: C:\BBS holds CONFIG.<node>, C:\BBS\DROP the SXDOOR.<node>;
// the caller is Jane Caller on an ANSI line with the status line shown. The
// line is standard input and output (COM1=stdio): with input at its end the
// caller is gone by the first wait for a key, so a run that comes to a prompt
// ends there (the session end, exit code 0) instead of waiting.
class BbsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = FreshTestDir("pelzo_e2e_");
        bbs_ = root_ / "c" / "bbs";
        std::filesystem::create_directories(bbs_ / "drop");
        std::filesystem::create_directories(root_ / "work");
        config_.SetDropDir("C:\\BBS\\DROP");
        config_.SetCaptureDir("C:\\BBS");
        config_.SetComPort(1);
        info_.SetUserName("Jane Caller");
        info_.SetSecondsLeft(3600);
        info_.SetLocalSession(false);
        info_.SetScreenLines(24);
        info_.SetStatusLineOn(true);
        info_.SetTerminalType("ANS");
        info_.SetConnectSpeed(38400);
        env_ = {{"DRIVE_C", (root_ / "c").string()}, {"SYSTEM", "C:\\BBS"}, {"PATH", "/usr/bin:/bin"}, {"COM1", "stdio"}};
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // The pair under the names the BBS gives them for this node text.
    void WriteDropFiles(const std::string& node = "1", const std::string& configName = "CONFIG.",
                        const std::string& infoName = "SXDOOR.") {
        ASSERT_EQ(WriteNodeConfig((bbs_ / (configName + node)).string(), config_), 0);
        ASSERT_EQ(WriteDoorInfo((bbs_ / "drop" / (infoName + node)).string(), info_), 0);
    }
    RunResult Run(const std::vector<std::string>& args) {
        return RunProgram(BuiltProgram("pelzolog"), args, env_, root_ / "work");
    }

    std::filesystem::path root_, bbs_;
    NodeConfigRecord config_;
    DoorInfoRecord info_;
    std::map<std::string, std::string> env_;
};

}  // namespace e2e
