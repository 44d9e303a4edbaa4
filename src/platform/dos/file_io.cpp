/*
 * Opens files by DOS name and moves bytes through host descriptors, turning failures into DOS
 * error codes. A name is mapped to a host path, checked, then opened; the caller owns the
 * descriptor it gets. Reads and writes retry when a signal interrupts them. Separately, a table of
 * device and inode numbers, kept by path, tells whether a path still leads to the file noted for
 * it.
 */
#include "platform/dos/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/dos/files.h"
#include "platform/dos/host_errors.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;
};
std::map<std::string, FileIdentity> g_created;

// A file size limit on the BBS makes a write fail as a full disk does (EFBIG,
// runtime error 101) instead of killing the door with SIGXFSZ before it can
// report anything.
void WritesFailPastTheSizeLimit() {
    // A static initialiser runs once, so the first write sets this for the whole process and later
    // calls cost nothing.
    static const bool ignored = (signal(SIGXFSZ, SIG_IGN), true);
    (void)ignored;
}

}  // namespace

int OpenChecked(const std::string& path, int flags, bool forWriting, int* fd) {
    // A door that turns to its files has stopped writing to the caller for
    // now: what the serial cards gathered goes out before the file work.
    MachinePushOutput();
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
        // Root could write it anyway; DOS's read-only attribute holds for all.
        if (forWriting && (st.st_mode & 0222) == 0) return kDosAccessDenied;
    } else if (errno != ENOENT || !(flags & O_CREAT)) {
        return DosErrorFromErrno(errno);
    }
    int h = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (h < 0) return DosErrorFromErrno(errno);
    // Asked again on the open descriptor, since the path may have changed after the first look.
    // *fd is set only on success.
    if (fstat(h, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(h);
        return kDosAccessDenied;
    }
    *fd = h;
    return kDosOk;
}

void NoteCreatedFile(const std::string& path, int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0) g_created[path] = {st.st_dev, st.st_ino};
}

// False also when nothing was noted for the path or it cannot be looked up. lstat does not follow
// links, so a symbolic link now standing at the path counts as another file.
bool IsOtherThanCreated(const std::string& path) {
    const auto it = g_created.find(path);
    if (it == g_created.end()) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) || st.st_dev != it->second.device || st.st_ino != it->second.inode;
}

void ForgetCreatedFile(const std::string& path) { g_created.erase(path); }

int OpenDosFile(std::string_view dosName, bool forCreate, int flags, int* fd) {
    std::string path;
    int rc = forCreate ? MapDosNameForCreate(dosName, &path) : MapDosName(dosName, &path);
    if (rc != kDosOk) return rc;
    // The access mode is a field, not a single bit: both O_WRONLY and O_RDWR count as writing.
    return OpenChecked(path, flags, (flags & O_ACCMODE) != O_RDONLY, fd);
}

int ReadAt(int fd, uint8_t* data, std::size_t size, uint64_t offset, std::size_t* done) {
    *done = 0;
    while (*done < size) {
        ssize_t n = pread(fd, data + *done, size - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return DosErrorFromErrno(errno);
        }
        // End of file is no error: 100 bytes asked at offset 60 of an 80-byte file give *done = 20
        // and kDosOk.
        if (n == 0) break;
        *done += static_cast<std::size_t>(n);
    }
    return kDosOk;
}

// After an error *done still holds the bytes written before it.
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

// Takes what one read brings, for input that may arrive in pieces; *done can be less than size.
int ReadSome(int fd, uint8_t* data, std::size_t size, std::size_t* done) {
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
