#pragma once
// Runs a built program of this project as a sysop or a BBS would: its own
// arguments, environment and working directory, standard input from
// /dev/null, standard output and error caught.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace spine_test {

struct Result {
    int exitCode = -1;  // -1: did not exit normally
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Built(const std::string& program) { return std::string(PELZO_BINARY_DIR) + "/" + program; }

// env is the whole environment of the child.
inline Result Run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::filesystem::path& workDir) {
    const std::filesystem::path outFile = workDir / ".spine.out", errFile = workDir / ".spine.err";
    std::vector<std::string> argText{program}, envText;
    argText.insert(argText.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : argText) argv.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    Result result;
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // A program that hangs is killed after half a minute and counts as failed.
    int status = 0;
    bool exited = false;
    for (int waited = 0; waited < 3000 && !exited; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
        else usleep(10000);
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = Slurp(outFile);
    result.err = Slurp(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return result;
}

}  // namespace spine_test
