#include "platform/host/door_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/host/visible_text.h"

namespace platform {
namespace {

constexpr const char* kLogName = "PelzoLog.log";
constexpr const char* kLogVariable = "PELZO_LOG";

struct LogState {
    bool on = false;
    std::string head;       // "pelzolog[4242] node 1"
    std::string directory;  // of PelzoLog.log; empty: the current one
    bool endWritten = false;
    bool failed = false;    // the end is a failure
    std::string how;
};
LogState g;

// One line as the text a sysop reads: CR LF between a message's lines
// becomes " / ", everything else that is not printable is escaped.
std::string OneLine(std::string_view text) {
    std::string joined;
    for (;;) {
        const std::size_t end = text.find("\r\n");
        joined += text.substr(0, end);
        if (end == std::string_view::npos) break;
        joined += " / ";
        text.remove_prefix(end + 2);
    }
    return VisibleText(joined);
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// One write of the whole line on a descriptor opened for appending, so lines
// of several nodes writing at once never mix. Never blocks (a FIFO nobody
// reads) and never writes to a terminal (the door may be drawing on it).
void Append(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return;
    if (!isatty(fd)) (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

void DoorLogBegin(std::string_view program, std::string_view node, std::string_view directory) {
    g = LogState{};
    g.on = true;
    g.head = OneLine(program) + "[" + std::to_string(::getpid()) + "] node " + OneLine(node);
    g.directory = std::string(directory);
}

std::string DoorLogPath() {
    if (!g.on) return {};
    if (const char* chosen = std::getenv(kLogVariable); chosen && *chosen) {
        if (std::string_view(chosen) == "off") return {};
        return chosen;
    }
    if (g.directory.empty()) return kLogName;
    std::string path = g.directory;
    if (path.back() != '/') path += '/';
    return path + kLogName;
}

void DoorLog(std::string_view event) {
    const std::string path = DoorLogPath();
    if (path.empty()) return;
    Append(path, Timestamp() + " " + g.head + ": " + OneLine(event) + "\n");
}

void DoorLogEndHow(std::string_view how) {
    g.failed = false;
    g.how = std::string(how);
}

void DoorLogFailure(std::string_view what) {
    g.failed = true;
    g.how = std::string(what);
}

void DoorLogProgramEnd(int exitCode) {
    if (!g.on || g.endWritten) return;
    g.endWritten = true;
    std::string line = std::string(g.failed ? "failed" : "end") + ", exit " + std::to_string(exitCode);
    if (!g.how.empty()) line += ": " + g.how;
    DoorLog(line);
}

}  // namespace platform
