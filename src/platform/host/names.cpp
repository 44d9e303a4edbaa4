// DOS names on the host file system. A DOS name is case-blind and uses "\"
// (or "/") between components; the host's names are case-sensitive. Each
// component is looked up in its directory: the name as written first, then
// any entry that differs from it only in letter case (its upper-case form
// first, before the directory is read).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/file_io.h"
#include "platform/host/files.h"
#include "platform/host/host_errors.h"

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

// What the lookups of this run learnt. A directory is resolved once a run
// (on a network file system every stat is a round trip to the server); a
// remembered directory that has gone since is found out by the lookup in it,
// which then starts again from nothing.
struct NameLookups {
    // The host path of a directory, by where its name starts and its
    // components as written, one per line.
    std::map<std::string, std::string> dirs;
    // The last file that DosFileExists found (where its name starts, the
    // name as given, its host path), for the open that follows it.
    std::string lastFileBase;
    std::string lastFileName;
    std::string lastFilePath;
};
NameLookups g;

// A lookup in a remembered directory that is no longer there.
constexpr int kDirectoryGone = -1;

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = FoldCase(c);
    return r;
}

// The first n components: as a key, and joined as written under the base.
std::string KeyOf(const SplitName& s, std::size_t n) {
    std::string k = s.base;
    for (std::size_t i = 0; i < n; ++i) {
        k += '\n';
        k += s.parts[i];
    }
    return k;
}

std::string AsWritten(const SplitName& s, std::size_t n) {
    std::string p = s.base;
    for (std::size_t i = 0; i < n; ++i) {
        if (p.empty() || p.back() != '/') p += '/';
        p += s.parts[i];
    }
    return p;
}

int Found(const std::string& path, const struct stat& st, std::string* found, EntryKind* kind) {
    *found = path;
    *kind = KindOf(st);
    return kDosOk;
}

// A stat of a name that may be missing: 0 found, 2 missing, kDirectoryGone
// when the directory it was looked for in is not one any more, else the
// host failure.
int StatEntry(const std::string& path, struct stat* st) {
    if (stat(path.c_str(), st) == 0) return kDosOk;
    if (errno == ENOENT) return kDosFileNotFound;
    if (errno == ENOTDIR) return kDirectoryGone;
    return DosErrorFromErrno(errno);
}

// Finds the entry for one component in dir: the name as written (unless
// the caller has just found it missing), then its upper-case form, which is
// how the BBS writes its names (Config.1 is CONFIG.1) and also the smallest
// of the names that differ from it only in case; the directory is read only
// when neither is there. Of several entries that differ only in case, the
// smallest name wins, so the choice does not depend on the directory's
// order. Returns 0 with the host name and its kind, 2 when no entry
// matches, kDirectoryGone, or the DOS code of a host failure.
int FindEntry(const std::string& dir, std::string_view part, bool writtenMissing, std::string* found,
              EntryKind* kind) {
    struct stat st;
    if (!writtenMissing) {
        const std::string exact = Join(dir, part);
        const int rc = StatEntry(exact, &st);
        if (rc == kDosOk) return Found(exact, st, found, kind);
        if (rc != kDosFileNotFound) return rc;
    }
    const std::string upper = Upper(part);
    if (upper != part) {
        const std::string path = Join(dir, upper);
        const int rc = StatEntry(path, &st);
        if (rc == kDosOk) return Found(path, st, found, kind);
        if (rc != kDosFileNotFound) return rc;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return errno == ENOENT || errno == ENOTDIR ? kDirectoryGone : DosErrorFromErrno(errno);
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

// The host directory named by the first n components, remembered for the
// run. The whole of it as written is tried first; only when that is not
// there are the components looked up one by one. 0, 3, kDirectoryGone or a
// host failure.
int ResolveDir(const SplitName& s, std::size_t n, std::string* dir) {
    const std::string key = KeyOf(s, n);
    const auto known = g.dirs.find(key);
    if (known != g.dirs.end()) {
        *dir = known->second;
        return kDosOk;
    }
    const std::string written = AsWritten(s, n);
    struct stat st;
    if (stat(written.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return kDosPathNotFound;
        g.dirs[key] = written;
        *dir = written;
        return kDosOk;
    }
    if (n == 0) return kDosPathNotFound;
    const bool writtenMissing = errno == ENOENT;
    std::string parent;
    int rc = ResolveDir(s, n - 1, &parent);
    if (rc != kDosOk) return rc;
    std::string found;
    EntryKind kind = EntryKind::kUnknown;
    rc = FindEntry(parent, s.parts[n - 1], writtenMissing && parent == AsWritten(s, n - 1), &found, &kind);
    if (rc == kDosFileNotFound) return kDosPathNotFound;
    if (rc != kDosOk) return rc;
    if (kind != EntryKind::kDirectory) return kDosPathNotFound;
    g.dirs[key] = found;
    *dir = found;
    return kDosOk;
}

// writtenMissing: the caller has just found the name as written missing,
// under the remembered directory where there was one, else as written.
int MapOnce(const SplitName& s, bool forCreate, bool writtenMissing, std::string* hostPath, EntryKind* kind) {
    const std::size_t n = s.parts.size();
    if (n == 0) {
        *kind = EntryKind::kDirectory;
        return ResolveDir(s, 0, hostPath);
    }
    const std::string dirKey = KeyOf(s, n - 1);
    const bool dirKnown = g.dirs.find(dirKey) != g.dirs.end();
    // The first name looked up in a directory: the whole of it as written,
    // in one stat, is the common case.
    if (!dirKnown && !writtenMissing) {
        const std::string written = AsWritten(s, n);
        struct stat st;
        if (stat(written.c_str(), &st) == 0) {
            g.dirs[dirKey] = AsWritten(s, n - 1);
            return Found(written, st, hostPath, kind);
        }
        writtenMissing = errno == ENOENT;
    }
    std::string dir;
    int rc = ResolveDir(s, n - 1, &dir);
    if (rc != kDosOk) return rc;
    // What was found missing is the name in this directory only if it was
    // looked for here.
    const bool missingHere = writtenMissing && (dirKnown || dir == AsWritten(s, n - 1));
    std::string found;
    rc = FindEntry(dir, s.parts[n - 1], missingHere, &found, kind);
    if (rc == kDosFileNotFound && forCreate) {
        *hostPath = Join(dir, s.parts[n - 1]);  // a new file takes the name as written
        *kind = EntryKind::kUnknown;
        return kDosOk;
    }
    if (rc == kDosOk) *hostPath = found;
    return rc;
}

// Maps every component; the last one may be missing when forCreate is set.
// kind gets the kind of the last one (of the base for a name without
// components); a missing last one leaves it kUnknown.
int Map(std::string_view dosName, bool forCreate, std::string* hostPath, EntryKind* kind, std::string* base = nullptr,
        bool writtenMissing = false) {
    if (dosName.empty()) return kDosFileNotFound;
    const SplitName s = Split(dosName);
    if (base) *base = s.base;
    EntryKind found = EntryKind::kUnknown;
    int rc = MapOnce(s, forCreate, writtenMissing, hostPath, &found);
    if (rc == kDirectoryGone) {
        ForgetDosNameLookups();
        rc = MapOnce(s, forCreate, false, hostPath, &found);
        if (rc == kDirectoryGone) rc = kDosPathNotFound;
    }
    if (rc != kDosOk) return rc;
    *kind = found;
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
        case ESTALE: return kHostStaleHandle;
        default: return kDosAccessDenied;
    }
}

int MapDosName(std::string_view dosName, std::string* hostPath) {
    EntryKind kind = EntryKind::kUnknown;
    return Map(dosName, false, hostPath, &kind);
}

int MapDosNameForCreate(std::string_view dosName, std::string* hostPath) {
    EntryKind kind = EntryKind::kUnknown;
    return Map(dosName, true, hostPath, &kind);
}

std::string FirstTryPath(std::string_view dosName, bool* remembered) {
    const SplitName s = Split(dosName);
    *remembered = !g.lastFilePath.empty() && dosName == g.lastFileName && s.base == g.lastFileBase;
    if (*remembered) return g.lastFilePath;
    const std::size_t n = s.parts.size();
    if (n == 0) return s.base;
    const auto known = g.dirs.find(KeyOf(s, n - 1));
    return Join(known != g.dirs.end() ? known->second : AsWritten(s, n - 1), s.parts[n - 1]);
}

int MapMissingAsWritten(std::string_view dosName, bool forCreate, std::string* hostPath) {
    EntryKind kind = EntryKind::kUnknown;
    return Map(dosName, forCreate, hostPath, &kind, nullptr, true);
}

void ForgetDosNameLookups() { g = NameLookups{}; }

bool DosFileExists(std::string_view dosName) {
    std::string path, base;
    EntryKind kind = EntryKind::kUnknown;
    if (Map(dosName, false, &path, &kind, &base) != kDosOk || kind != EntryKind::kFile) return false;
    g.lastFileBase = std::move(base);
    g.lastFileName = dosName;
    g.lastFilePath = std::move(path);
    return true;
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
