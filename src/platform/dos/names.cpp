// DOS names on the host file system. A DOS name is case-blind and uses "\"
// (or "/") between components; the host's names are case-sensitive. Each
// component is looked up in its directory: the name as written first, then
// any entry that differs from it only in letter case.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_io.h"
#include "platform/dos/files.h"
#include "platform/dos/host_errors.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

std::string Join(const std::string& dir, std::string_view name) {
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// Where the name starts on the host and the components after that.
struct SplitName {
    std::string base;
    std::vector<std::string_view> parts;
};

SplitName Split(std::string_view dos) {
    SplitName s;
    bool hasDrive = dos.size() >= 2 && dos[1] == ':' &&
                    ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'));
    if (hasDrive) {
        // A drive always names its root: "C:FILE" is "C:\FILE" here, as the
        // door has no current directory per drive.
        std::string var = "DRIVE_";
        var += FoldCase(dos[0]);
        const char* root = std::getenv(var.c_str());
        s.base = (root && *root) ? root : "/";
        dos.remove_prefix(2);
    } else if (!dos.empty() && IsSeparator(dos[0])) {
        s.base = "/";
    } else {
        char cwd[4096];
        s.base = getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
    std::size_t i = 0;
    while (i < dos.size()) {
        while (i < dos.size() && IsSeparator(dos[i])) ++i;
        std::size_t start = i;
        while (i < dos.size() && !IsSeparator(dos[i])) ++i;
        if (i > start) s.parts.push_back(dos.substr(start, i - start));
    }
    return s;
}

// What a found entry is; kUnknown when stat cannot tell (a dangling link).
enum class EntryKind { kUnknown, kFile, kDirectory };

EntryKind KindOf(const struct stat& st) { return S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kFile; }

// Finds the entry for one component in dir. Returns 0 with the host name
// and its kind, 2 when no entry matches, or the DOS code of a host failure.
// The kind comes from the lookup's own stat, so that a name costs one stat
// a component.
int FindEntry(const std::string& dir, std::string_view part, std::string* found, EntryKind* kind) {
    struct stat st;
    std::string exact = Join(dir, part);
    if (stat(exact.c_str(), &st) == 0) {
        *found = exact;
        *kind = KindOf(st);
        return kDosOk;
    }
    if (errno != ENOENT) return DosErrorFromErrno(errno);
    DIR* d = opendir(dir.c_str());
    if (!d) return DosErrorFromErrno(errno);
    // Of several entries that differ only in case, the smallest name wins, so
    // the choice does not depend on the directory's order.
    std::string best;
    bool any = false;
    while (struct dirent* e = readdir(d)) {
        std::string_view name(e->d_name);
        if (SameIgnoringCase(name, part) && (!any || name < best)) {
            best = name;
            any = true;
        }
    }
    closedir(d);
    if (!any) return kDosFileNotFound;
    *found = Join(dir, best);
    *kind = stat(found->c_str(), &st) == 0 ? KindOf(st) : EntryKind::kUnknown;
    return kDosOk;
}

// Maps every component; the last one may be missing when forCreate is set.
// lastKind, when given, gets the kind of the last one (of the base for a
// name without components); a missing last one leaves it kUnknown.
int Map(std::string_view dosName, bool forCreate, std::string* hostPath, EntryKind* lastKind = nullptr) {
    if (dosName.empty()) return kDosFileNotFound;
    SplitName s = Split(dosName);
    std::string path = s.base;
    struct stat baseStat;
    if (stat(path.c_str(), &baseStat) != 0 || !S_ISDIR(baseStat.st_mode)) return kDosPathNotFound;
    EntryKind kind = EntryKind::kDirectory;
    for (std::size_t i = 0; i < s.parts.size(); ++i) {
        bool last = i + 1 == s.parts.size();
        std::string next;
        int rc = FindEntry(path, s.parts[i], &next, &kind);
        if (rc == kDosFileNotFound) {
            if (!last) return kDosPathNotFound;
            if (!forCreate) return kDosFileNotFound;
            next = Join(path, s.parts[i]);  // a new file takes the name as written
            kind = EntryKind::kUnknown;
        } else if (rc != kDosOk) {
            return rc;
        }
        if (!last && kind != EntryKind::kDirectory) return kDosPathNotFound;
        path = std::move(next);
    }
    *hostPath = path;
    if (lastKind) *lastKind = kind;
    return kDosOk;
}

}  // namespace

int DosErrorFromErrno(int hostErrno) {
    switch (hostErrno) {
        case ENOENT: return kDosFileNotFound;
        case ENOTDIR: return kDosPathNotFound;
        case EMFILE:
        case ENFILE: return kDosTooManyFiles;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kRunDiskWrite;
        default: return kDosAccessDenied;
    }
}

int MapDosName(std::string_view dosName, std::string* hostPath) { return Map(dosName, false, hostPath); }

int MapDosNameForCreate(std::string_view dosName, std::string* hostPath) {
    return Map(dosName, true, hostPath);
}

bool DosFileExists(std::string_view dosName) {
    std::string path;
    EntryKind kind = EntryKind::kUnknown;
    return Map(dosName, false, &path, &kind) == kDosOk && kind == EntryKind::kFile;
}

int DosDelete(std::string_view dosName) {
    std::string path;
    int rc = MapDosName(dosName, &path);
    if (rc != kDosOk) return rc;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
    // A directory, or a file with the read-only attribute, is not deleted.
    if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0) return kDosAccessDenied;
    // Nor what took the place of a file the door made.
    if (IsOtherThanCreated(path)) return kDosAccessDenied;
    if (unlink(path.c_str()) != 0) return DosErrorFromErrno(errno);
    ForgetCreatedFile(path);
    return kDosOk;
}

}  // namespace platform
