// Record files: fixed-length records read and written at a record number.
// Every operation answers with a DOS or runtime error code; the caller
// decides whether a failure ends the program.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/host/file_io.h"
#include "platform/host/files.h"
#include "platform/host/host_errors.h"
#include "platform/host/signals.h"
#include "platform/host/wait.h"

namespace platform {
namespace {

struct RecordFilesState {
    uint8_t mode = kFileModeCompat;
    // Whether a file system keeps nothing but what this machine wrote, by
    // device, learnt once a run.
    std::map<dev_t, bool> localDevices;
};
RecordFilesState g;

// File systems whose pages on this machine are the file's own content.
// Anything else (NFS, SMB, FUSE such as GlusterFS, or a kind not known here)
// may serve a copy that another machine has changed since.
constexpr unsigned long kLocalFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
    0x794C7630,  // overlayfs (containers)
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0x4D44,      // vfat
    0x2011BAB0,  // exfat
};

bool OnLocalFileSystem(int fd, dev_t device) {
    const auto known = g.localDevices.find(device);
    if (known != g.localDevices.end()) return known->second;
    struct statfs fs;
    bool local = false;
    if (fstatfs(fd, &fs) == 0)
        for (unsigned long type : kLocalFileSystems)
            if (static_cast<unsigned long>(fs.f_type) == type) local = true;
    g.localDevices[device] = local;
    return local;
}

// What the file server holds now, not this machine's copy: the cached pages
// dropped (another machine may have written since), then the size asked of
// the server; fstat and the reads after this see both. Not O_DIRECT, which
// FUSE refuses for writes of 32 bytes.
int Refresh(const RecordFile& f) {
    if (!f.shared) return kDosOk;
    const int fd = f.fd;
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &stx) != 0)
        return errno == ENOSYS ? kDosOk : DosErrorFromErrno(errno);
    return kDosOk;
}

// The access bits of an open mode: 0 read, 1 write, 2 read and write. The
// sharing bits have no counterpart here; a peer that must not lose updates
// takes the advisory lock.
int HostAccess(uint8_t mode) {
    switch (mode & 0x03) {
        case 0: return O_RDONLY;
        case 1: return O_WRONLY;
        default: return O_RDWR;
    }
}

// Every open: a file still open is closed first, then the name is mapped,
// opened and bound with its record size at record 0.
// What the door reads as records (drop files, PelzoLog.Dat) must be a plain
// file; a create, which only writes, may also name a device.
int Open(RecordFile& f, std::string_view dosName, uint32_t recordSize, bool forCreate, int flags) {
    if (f.fd >= 0) RecordClose(f);
    if (recordSize == 0) return kDosAccessDenied;
    const OpenKind kind = (flags & O_TRUNC) ? OpenKind::kAnyFile : OpenKind::kRegularFile;
    int fd = -1;
    dev_t device = 0;
    int rc = OpenDosFile(dosName, forCreate, flags, kind, &fd, &device);
    if (rc != kDosOk) return rc;
    f.fd = fd;
    f.recordSize = recordSize;
    f.position = 0;
    f.name = std::string(dosName);
    f.locked = false;
    f.openFlags = flags & ~O_TRUNC;  // a reopen keeps what was written since
    f.shared = !OnLocalFileSystem(fd, device);
    rc = Refresh(f);
    if (rc != kDosOk) RecordClose(f);
    return rc;
}

uint64_t Offset(const RecordFile& f) { return static_cast<uint64_t>(f.position) * f.recordSize; }

// The file's handle went stale: the name opened afresh, the lock taken
// again when it was held, the position kept.
int Reopen(RecordFile& f) {
    int fd = -1;
    dev_t device = 0;
    const OpenKind kind = OpenKind::kRegularFile;
    int rc = OpenDosFile(f.name, (f.openFlags & O_CREAT) != 0, f.openFlags, kind, &fd, &device);
    if (rc != kDosOk) return rc;
    close(f.fd);
    f.fd = fd;
    f.shared = !OnLocalFileSystem(fd, device);
    const bool relock = f.locked;
    f.locked = false;
    return relock ? RecordLock(f) : Refresh(f);
}

// A read at the position, once more after a reopen when the handle was
// stale, or its file gone (a network file system that lost the file another
// machine renamed a new copy over; a local one never answers a read so).
int ReadRecords(RecordFile& f, uint8_t* data, std::size_t size, std::size_t* done) {
    int rc = ReadAt(f.fd, data, size, Offset(f), done);
    if (rc != kHostStaleHandle && rc != kDosFileNotFound) return rc;
    rc = Reopen(f);
    if (rc != kDosOk) return rc;
    return ReadAt(f.fd, data, size, Offset(f), done);
}

// Where the door may write the file but not make one beside it (a directory
// of the BBS's own): the bytes go over the old ones from the start and the
// file is cut after them. A record of the same length needs no new space, so
// a full disk cannot leave it half written.
int OverwriteInPlace(const std::string& path, const uint8_t* data, std::size_t size, const char** step) {
    *step = "create";
    int fd = -1;
    int rc = OpenChecked(path, O_WRONLY, true, OpenKind::kRegularFile, &fd);
    if (rc != kDosOk) return rc;
    *step = "write";
    std::size_t done = 0;
    rc = WriteAt(fd, data, size, 0, &done);
    if (rc == kDosOk && (ftruncate(fd, static_cast<off_t>(size)) != 0 || fsync(fd) != 0))
        rc = DosErrorFromErrno(errno);
    if (rc != kDosOk) {
        close(fd);
        return rc;
    }
    *step = "close";
    if (close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return kDosOk;
}


}  // namespace

void SetFileMode(uint8_t mode) { g.mode = mode; }
uint8_t FileMode() { return g.mode; }

int RecordOpen(RecordFile& f, std::string_view dosName, uint32_t recordSize) {
    return Open(f, dosName, recordSize, false, HostAccess(g.mode));
}

int RecordOpenRead(RecordFile& f, std::string_view dosName, uint32_t recordSize) {
    return Open(f, dosName, recordSize, false, O_RDONLY);
}

int RecordCreate(RecordFile& f, std::string_view dosName, uint32_t recordSize) {
    return Open(f, dosName, recordSize, true, O_RDWR | O_CREAT | O_TRUNC);
}

// Never truncates: peers that both find no file and then take the lock share
// one file and keep each other's records.
int RecordOpenOrCreate(RecordFile& f, std::string_view dosName, uint32_t recordSize) {
    return Open(f, dosName, recordSize, true, O_RDWR | O_CREAT);
}

int RecordRead(RecordFile& f, uint8_t* record) {
    if (f.fd < 0) return kRunFileNotOpen;
    if (f.position > kMaxRecordNumber) return kRunReadPastEof;
    std::size_t got = 0;
    int rc = ReadRecords(f, record, f.recordSize, &got);
    if (rc != kDosOk) return rc;
    if (got < f.recordSize) return kRunReadPastEof;
    ++f.position;
    return kDosOk;
}

int RecordWrite(RecordFile& f, const uint8_t* record) {
    if (f.fd < 0) return kRunFileNotOpen;
    if (f.position > kMaxRecordNumber) return kRunDiskWrite;
    struct stat st;
    if (fstat(f.fd, &st) != 0) return DosErrorFromErrno(errno);
    uint64_t at = Offset(f);
    std::size_t done = 0;
    int rc = WriteAt(f.fd, record, f.recordSize, at, &done);
    if (rc == kDosOk && done < f.recordSize) rc = kRunDiskWrite;
    if (rc != kDosOk) {
        // A record that did not fit whole is taken back, so no torn record
        // is left at the end of the file.
        uint64_t oldSize = static_cast<uint64_t>(st.st_size);
        if (S_ISREG(st.st_mode) && done > 0 && at + done > oldSize)
            (void)!ftruncate(f.fd, static_cast<off_t>(at > oldSize ? at : oldSize));
        return rc;
    }
    ++f.position;
    return kDosOk;
}

int RecordReadBlock(RecordFile& f, uint8_t* data, uint32_t maxRecords, uint32_t* got) {
    *got = 0;
    if (f.fd < 0) return kRunFileNotOpen;
    if (f.position > kMaxRecordNumber || maxRecords == 0) return kDosOk;
    const uint64_t room = kMaxRecordNumber - f.position + 1;
    const uint64_t want = maxRecords < room ? maxRecords : room;
    std::size_t done = 0;
    int rc = ReadRecords(f, data, static_cast<std::size_t>(want * f.recordSize), &done);
    if (rc != kDosOk) return rc;
    const uint32_t whole = static_cast<uint32_t>(done / f.recordSize);
    f.position += whole;
    *got = whole;
    return kDosOk;
}

int RecordNextData(RecordFile& f, uint64_t* recordNumber) {
    *recordNumber = f.position;
    if (f.fd < 0) return kRunFileNotOpen;
    const off_t data = lseek(f.fd, static_cast<off_t>(Offset(f)), SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO) return kDosOk;  // holes unknown here: read everything
        // Nothing but a hole to the end: the whole records up to it are zeros.
        struct stat st;
        if (fstat(f.fd, &st) != 0) return DosErrorFromErrno(errno);
        const uint64_t whole = static_cast<uint64_t>(st.st_size) / f.recordSize;
        if (whole > f.position) *recordNumber = whole;
        return kDosOk;
    }
    const uint64_t first = static_cast<uint64_t>(data) / f.recordSize;
    if (first > f.position) *recordNumber = first;
    return kDosOk;
}

int RecordSeek(RecordFile& f, uint64_t recordNumber) {
    if (f.fd < 0) return kRunFileNotOpen;
    f.position = recordNumber;
    return kDosOk;
}

int RecordCount(RecordFile& f, uint64_t* count) {
    if (f.fd < 0) return kRunFileNotOpen;
    struct stat st;
    if (fstat(f.fd, &st) != 0) return DosErrorFromErrno(errno);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    *count = (size + f.recordSize - 1) / f.recordSize;
    return kDosOk;
}

bool RecordEof(RecordFile& f) {
    uint64_t count = 0;
    if (RecordCount(f, &count) != kDosOk) return true;
    return f.position >= count;
}

namespace {
constexpr int kLockLookMillis = 20;
}  // namespace

int RecordLock(RecordFile& f) {
    if (f.fd < 0) return kRunFileNotOpen;
    if (f.locked) return kDosOk;
    // flock belongs to this open file, so another open of the same file (in
    // this process or another) waits, and the close alone releases it. The
    // wait looks again every few milliseconds and wakes at once for a
    // signal, which ends the session from here.
    bool waited = false;
    while (flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return DosErrorFromErrno(errno);
        ActOnSignals();
        if (!waited) {
            // The caller and the sysop see what was shown so far before
            // this waits.
            PushHeldOutput();
            waited = true;
        }
        pollfd wake{SignalWakeFd(), POLLIN, 0};
        poll(&wake, 1, kLockLookMillis);
    }
    f.locked = true;
    // What another machine wrote before it let the lock go counts now.
    return Refresh(f);
}

int FileReplace(std::string_view dosName, const uint8_t* data, std::size_t size, const char** step) {
    *step = "create";
    std::string path;
    int rc = MapDosNameForCreate(dosName, &path);
    if (rc != kDosOk) return rc;
    struct stat old;
    bool hadOld = lstat(path.c_str(), &old) == 0;
    if (hadOld && S_ISLNK(old.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (!real) return DosErrorFromErrno(errno);
        path = real;
        free(real);
        hadOld = stat(path.c_str(), &old) == 0;
    }
    mode_t mode;
    if (hadOld) {
        if (!S_ISREG(old.st_mode)) return kDosAccessDenied;
        if ((old.st_mode & 0222) == 0) return kDosAccessDenied;  // read-only, whoever runs the door
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    // A hidden name beside it, which a BBS looking for SXDOOR.* passes over.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string temp = dir + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0 && hadOld && (errno == EACCES || errno == EPERM)) return OverwriteInPlace(path, data, size, step);
    if (fd < 0) return DosErrorFromErrno(errno);
    auto fail = [&](int code) {
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        return code;
    };
    if (fchmod(fd, mode) != 0) return fail(DosErrorFromErrno(errno));
    if (hadOld) (void)!fchown(fd, old.st_uid, old.st_gid);  // only root may; the mode is what matters
    *step = "write";
    rc = WriteAll(fd, data, size);
    if (rc != kDosOk) return fail(rc);
    if (fsync(fd) != 0) return fail(DosErrorFromErrno(errno));
    *step = "close";
    const int closing = fd;
    fd = -1;
    if (close(closing) != 0 && errno != EINTR) return fail(DosErrorFromErrno(errno));
    *step = "rename";
    if (rename(temp.c_str(), path.c_str()) != 0) return fail(DosErrorFromErrno(errno));
    // The rename itself reaches the disk with the directory.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)fsync(dirFd);
        close(dirFd);
    }
    return kDosOk;
}

int RecordClose(RecordFile& f) {
    if (f.fd < 0) return kRunFileNotOpen;
    int fd = f.fd;
    f.fd = -1;
    f.locked = false;
    f.shared = false;
    f.position = 0;
    if (close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return kDosOk;
}

}  // namespace platform

bool FileExists(std::string_view name) { return platform::DosFileExists(name); }
