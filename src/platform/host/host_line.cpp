// Which host line a COM port gets.
#include "platform/host/host_line.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/host/charset_line.h"
#include "platform/host/connect_line.h"
#include "platform/host/device_line.h"
#include "platform/host/line_failure.h"
#include "platform/host/signals.h"
#include "platform/host/stream_line.h"
#include "platform/host/telnet_line.h"

namespace platform {

namespace {

struct LineState {
    std::string openError;  // the reason the opener at work gave
    std::string failure;    // HostLineFailure
    std::string waiting;    // the COM port and setting of the line opened last
};

LineState& S() {
    static LineState state;
    return state;
}

// A whole decimal number in [low, high], nothing else.
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

std::unique_ptr<HostLine> LineOpenFailed(std::string reason) {
    S().openError = std::move(reason);
    return nullptr;
}

std::unique_ptr<HostLine> LineOpenFailedErrno(std::string what, int hostErrno) {
    if (!what.empty()) what += ": ";
    return LineOpenFailed(what + std::strerror(hostErrno));
}

void CallerWaitFailed(const std::string& why) {
    if (!S().waiting.empty()) S().failure = S().waiting + ": " + why;
}

std::string HostLineFailure() { return S().failure; }

void RestoreCallerLineModes() {
    RestoreDeviceLineModes();
    RestoreStreamTerminal();
}

std::unique_ptr<HostLine> OpenHostLineSetting(std::string_view setting) {
    S().openError.clear();
    S().waiting.clear();
    std::unique_ptr<HostLine> line;
    ChildLineSetting forChild{std::string(setting), -1};
    std::string_view rest = setting;
    if (setting == "stdio") {
        line = OpenStdioLine();
    } else if (TakePrefix(rest, "fd:")) {
        if (auto fd = WholeNumber(rest, 0, 1 << 20)) {
            line = OpenFdLine(*fd);
            forChild.inheritFd = *fd;
        } else {
            LineOpenFailed("not a descriptor number");
        }
    } else if (TakePrefix(rest, "telnet:fd:")) {
        if (auto fd = WholeNumber(rest, 0, 1 << 20)) {
            line = OpenTelnetLine(*fd);
            forChild.inheritFd = *fd;
        } else {
            LineOpenFailed("not a descriptor number");
        }
    } else if (TakePrefix(rest, "listen:")) {
        // The caller's character set and what a child is told come with the
        // caller.
        if (auto port = WholeNumber(rest, 1, 65535)) line = OpenListenLine(*port);
        else LineOpenFailed("not a TCP port number from 1 to 65535");
    } else if (TakePrefix(rest, "connect:")) {
        line = OpenConnectLine(rest);
        // A child program is handed the connection, as plain bytes.
        if (line) forChild = {"fd:" + std::to_string(line->PollFd()), line->PollFd()};
    } else if (setting.empty()) {
        LineOpenFailed("empty setting");
    } else {
        const std::string path(setting);
        // A word that names nothing and is no path was most likely meant as
        // one of the other forms.
        if (setting.find('/') == std::string_view::npos && ::access(path.c_str(), F_OK) != 0)
            LineOpenFailed("neither a device path nor stdio, fd:N, telnet:fd:N, listen:PORT or connect:PORT");
        else
            line = OpenDeviceLine(path.c_str());
    }
    // What the caller's terminal shows decides the bytes from here on.
    if (!line || line->ListenPort() == 0) line = WithCallerCharset(std::move(line));
    if (line) line->SetForChild(std::move(forChild));
    if (line && !LineSignalsInstalled()) InstallLineSignals();
    if (!line && S().openError.empty()) LineOpenFailed("cannot be opened");
    return line;
}

std::unique_ptr<HostLine> OpenHostLine(int comNumber) {
    if (comNumber < 1 || comNumber > 8) return nullptr;
    const std::string name = "COM" + std::to_string(comNumber);
    const char* value = std::getenv(name.c_str());
    const std::string setting = value ? value : "/dev/ttyS" + std::to_string(comNumber - 1);
    std::unique_ptr<HostLine> line = OpenHostLineSetting(setting);
    S().waiting = name + ", host line \"" + setting + "\"" + (value ? "" : " (" + name + " not set)");
    if (!line) S().failure = S().waiting + ": " + S().openError;
    return line;
}

}  // namespace platform
