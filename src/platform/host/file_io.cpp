#include "platform/host/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/host/files.h"
#include "platform/host/host_errors.h"
#include "platform/host/signals.h"
#include "platform/host/wait.h"

namespace platform {

namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;
};

struct FileIoState {
    std::map<std::string, FileIdentity> created;  // by host path
    bool endingOnSignal = false;  // a signal's end runs; reads inside it do not start another
};
FileIoState g_files;

// A file size limit on the BBS makes a write fail as a full disk does (EFBIG,
// runtime error 101) instead of killing the door with SIGXFSZ before it can
// report anything.
void WritesFailPastTheSizeLimit() {
    static const bool ignored = (signal(SIGXFSZ, SIG_IGN), true);
    (void)ignored;
}

}  // namespace

namespace {

// The open itself, without following a link into a new file: O_CREAT only
// with O_EXCL, which refuses any link, after the plain open found nothing.
int OpenWithoutCreatingThroughLinks(const std::string& path, int flags) {
    const int plain = flags & ~(O_CREAT | O_EXCL);
    int h = open(path.c_str(), plain);
    if (h >= 0 || errno != ENOENT || !(flags & O_CREAT)) return h;
    h = open(path.c_str(), plain | O_CREAT | O_EXCL, 0666);
    if (h >= 0 || errno != EEXIST) return h;
    // Another process made it in between, or a dangling link stands there.
    h = open(path.c_str(), plain);
    if (h < 0 && errno == ENOENT) errno = EACCES;
    return h;
}

}  // namespace

int OpenChecked(const std::string& path, int flags, bool forWriting, OpenKind kind, int* fd, dev_t* device) {
    // A door that turns to its files has stopped writing to the caller for
    // now: what the serial cards gathered goes out before the file work.
    PushHeldOutput();
    const bool truncate = (flags & O_TRUNC) != 0;
    // Non-blocking, so that a FIFO cannot hold the open; cleared once the
    // file is known to be one the door may use.
    int h = OpenWithoutCreatingThroughLinks(path, (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK);
    if (h < 0) return DosErrorFromErrno(errno);
    struct stat st;
    int rc = kDosOk;
    if (fstat(h, &st) != 0) rc = DosErrorFromErrno(errno);
    else if (S_ISDIR(st.st_mode)) rc = kDosAccessDenied;
    else if (kind == OpenKind::kRegularFile && !S_ISREG(st.st_mode)) rc = kDosAccessDenied;
    // Root could write it anyway; DOS's read-only attribute holds for all.
    else if (forWriting && (st.st_mode & 0222) == 0) rc = kDosAccessDenied;
    else if (truncate && S_ISREG(st.st_mode) && ftruncate(h, 0) != 0) rc = DosErrorFromErrno(errno);
    else if (fcntl(h, F_SETFL, fcntl(h, F_GETFL) & ~O_NONBLOCK) != 0) rc = DosErrorFromErrno(errno);
    if (rc != kDosOk) {
        close(h);
        return rc;
    }
    *fd = h;
    if (device) *device = st.st_dev;
    return kDosOk;
}

void NoteCreatedFile(const std::string& path, int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0) g_files.created[path] = {st.st_dev, st.st_ino};
}

bool IsOtherThanCreated(const std::string& path) {
    const auto it = g_files.created.find(path);
    if (it == g_files.created.end()) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) || st.st_dev != it->second.device || st.st_ino != it->second.inode;
}

void ForgetCreatedFile(const std::string& path) { g_files.created.erase(path); }

namespace {

// An open that a fresh lookup may mend: the name gone since it was looked
// up, or its handle stale (another machine replaced the file).
bool MayBeMended(int rc) { return rc == kDosFileNotFound || rc == kDosPathNotFound || rc == kHostStaleHandle; }

}  // namespace

int OpenDosFile(std::string_view dosName, bool forCreate, int flags, OpenKind kind, int* fd, dev_t* device) {
    if (dosName.empty()) return kDosFileNotFound;
    const bool forWriting = (flags & O_ACCMODE) != O_RDONLY;
    // The open itself is the lookup of the name as written (or just found):
    // on a network file system each stat before it is a round trip. No
    // create yet, since another case of the name may be there.
    bool remembered = false;
    std::string path = FirstTryPath(dosName, &remembered);
    int rc = OpenChecked(path, flags & ~O_CREAT, forWriting, kind, fd, device);
    if (!MayBeMended(rc)) return rc;
    if (remembered) ForgetDosNameLookups();
    rc = remembered ? (forCreate ? MapDosNameForCreate(dosName, &path) : MapDosName(dosName, &path))
                    : MapMissingAsWritten(dosName, forCreate, &path);
    if (rc != kDosOk) return rc;
    rc = OpenChecked(path, flags, forWriting, kind, fd, device);
    if (MayBeMended(rc)) {
        // Gone since the lookup, or replaced on another machine: the name is
        // looked up afresh and opened once more.
        ForgetDosNameLookups();
        rc = forCreate ? MapDosNameForCreate(dosName, &path) : MapDosName(dosName, &path);
        if (rc == kDosOk) rc = OpenChecked(path, flags, forWriting, kind, fd, device);
    }
    return rc;
}

void LookAtSignalsWhileReading() {
    if (g_files.endingOnSignal) return;
    g_files.endingOnSignal = true;
    ActOnSignalsOnceSessionRuns();
    g_files.endingOnSignal = false;
}

int ReadAt(int fd, uint8_t* data, std::size_t size, uint64_t offset, std::size_t* done) {
    LookAtSignalsWhileReading();
    *done = 0;
    while (*done < size) {
        ssize_t n = pread(fd, data + *done, size - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return DosErrorFromErrno(errno);
        }
        if (n == 0) break;
        *done += static_cast<std::size_t>(n);
    }
    return kDosOk;
}

int WriteAt(int fd, const uint8_t* data, std::size_t size, uint64_t offset, std::size_t* done) {
    WritesFailPastTheSizeLimit();
    *done = 0;
    while (*done < size) {
        ssize_t n = pwrite(fd, data + *done, size - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return DosErrorFromErrno(errno);
        }
        if (n == 0) return kRunDiskWrite;
        *done += static_cast<std::size_t>(n);
    }
    return kDosOk;
}

int ReadSome(int fd, uint8_t* data, std::size_t size, std::size_t* done) {
    LookAtSignalsWhileReading();
    *done = 0;
    for (;;) {
        ssize_t n = read(fd, data, size);
        if (n >= 0) {
            *done = static_cast<std::size_t>(n);
            return kDosOk;
        }
        if (errno != EINTR) return DosErrorFromErrno(errno);
    }
}

int WriteAll(int fd, const uint8_t* data, std::size_t size) {
    WritesFailPastTheSizeLimit();
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return DosErrorFromErrno(errno);
        }
        if (n == 0) return kRunDiskWrite;
        done += static_cast<std::size_t>(n);
    }
    return kDosOk;
}

}  // namespace platform
