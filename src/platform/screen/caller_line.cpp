// Which descriptors and terminals are the caller's line: the door must not
// draw its local screen there, nor write its local messages to it.
#include "platform/screen/caller_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/screen/display.h"

namespace platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameAsFd(const struct stat& st, int fd) {
    struct stat other;
    return fstat(fd, &other) == 0 && SameFile(st, other);
}

bool SameAsPath(const struct stat& st, const char* path) {
    struct stat other;
    return stat(path, &other) == 0 && SameFile(st, other);
}

bool ParseFdSetting(const char* setting, int* fd) {
    if (std::strncmp(setting, "telnet:", 7) == 0) setting += 7;
    if (std::strncmp(setting, "fd:", 3) != 0) return false;
    char* end = nullptr;
    long n = std::strtol(setting + 3, &end, 10);
    if (end == setting + 3 || *end != '\0' || n < 0 || n > 1 << 20) return false;
    *fd = static_cast<int>(n);
    return true;
}

// Any COMn line the door may open (the session's port is not known yet when
// the display starts): the device, descriptor or standard streams it names.
bool IsCallersLine(const struct stat& st) {
    for (int n = 1; n <= 8; ++n) {
        std::string name = "COM" + std::to_string(n);
        const char* setting = std::getenv(name.c_str());
        if (!setting) {
            std::string dev = "/dev/ttyS" + std::to_string(n - 1);
            if (SameAsPath(st, dev.c_str())) return true;
            continue;
        }
        int fd = -1;
        if (std::strcmp(setting, "stdio") == 0) {
            if (SameAsFd(st, STDIN_FILENO) || SameAsFd(st, STDOUT_FILENO)) return true;
        } else if (ParseFdSetting(setting, &fd)) {
            if (SameAsFd(st, fd)) return true;
        } else if (std::strncmp(setting, "listen:", 7) != 0 && std::strncmp(setting, "connect:", 8) != 0 &&
                   setting[0] != '\0') {
            if (SameAsPath(st, setting)) return true;
        }
    }
    return false;
}

}  // namespace

bool FdIsCallersLine(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    return IsCallersLine(st);
}

bool StdioLineConfigured() {
    for (int n = 1; n <= 8; ++n) {
        std::string name = "COM" + std::to_string(n);
        const char* setting = std::getenv(name.c_str());
        if (setting && std::strcmp(setting, "stdio") == 0) return true;
    }
    return false;
}

bool TerminalIsCallersLine(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && IsCallersLine(st);
}

}  // namespace platform
