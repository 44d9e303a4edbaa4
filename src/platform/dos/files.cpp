// Record files: fixed-length records read and written at a record number.
// Every operation answers with a DOS or runtime error code; the caller
// decides whether a failure ends the program.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/file_io.h"
#include "platform/dos/files.h"
#include "platform/dos/host_errors.h"
#include "platform/dos/signals.h"
#include "platform/pc/machine.h"
#include "platform/screen/video_memory.h"

namespace platform {
namespace {

struct FileModeState {
    uint8_t mode = kFileModeCompat;
};
FileModeState g;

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
int Open(RecordFile& f, std::string_view dosName, uint32_t recordSize, bool forCreate, int flags) {
    if (f.fd >= 0) RecordClose(f);
    if (recordSize == 0) return kDosAccessDenied;
    int fd = -1;
    int rc = OpenDosFile(dosName, forCreate, flags, &fd);
    if (rc != kDosOk) return rc;
    f.fd = fd;
    f.recordSize = recordSize;
    f.position = 0;
    f.name = std::string(dosName);
    f.locked = false;
    return kDosOk;
}

uint64_t Offset(const RecordFile& f) { return static_cast<uint64_t>(f.position) * f.recordSize; }

}  // namespace

void SetFileMode(uint8_t mode) { g.mode = mode; }
uint8_t FileMode() { return g.mode; }

int RecordOpen(RecordFile& f, std::string_view dosName, uint32_t recordSize) {
    return Open(f, dosName, recordSize, false, HostAccess(g.mode));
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
    std::size_t got = 0;
    int rc = ReadAt(f.fd, record, f.recordSize, Offset(f), &got);
    if (rc != kDosOk) return rc;
    if (got < f.recordSize) return kRunReadPastEof;
    ++f.position;
    return kDosOk;
}

int RecordWrite(RecordFile& f, const uint8_t* record) {
    if (f.fd < 0) return kRunFileNotOpen;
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

int RecordSeek(RecordFile& f, uint32_t recordNumber) {
    if (f.fd < 0) return kRunFileNotOpen;
    f.position = recordNumber;
    return kDosOk;
}

int RecordCount(RecordFile& f, uint32_t* count) {
    if (f.fd < 0) return kRunFileNotOpen;
    struct stat st;
    if (fstat(f.fd, &st) != 0) return DosErrorFromErrno(errno);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    *count = static_cast<uint32_t>((size + f.recordSize - 1) / f.recordSize);
    return kDosOk;
}

bool RecordEof(RecordFile& f) {
    uint32_t count = 0;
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
            // The caller gets what was written so far before this waits.
            MachinePushOutput();
            waited = true;
        }
        ScreenRefresh();  // the sysop sees what the door showed before the wait
        pollfd wake{SignalWakeFd(), POLLIN, 0};
        poll(&wake, 1, kLockLookMillis);
    }
    f.locked = true;
    return kDosOk;
}

int RecordClose(RecordFile& f) {
    if (f.fd < 0) return kRunFileNotOpen;
    int fd = f.fd;
    f.fd = -1;
    f.locked = false;
    f.position = 0;
    if (close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return kDosOk;
}

}  // namespace platform
