// DOS handle calls on host descriptors.
#include "platform/host/handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/file_io.h"
#include "platform/host/files.h"
#include "platform/host/host_errors.h"

namespace platform {
namespace {

int HostAccess(uint8_t mode) {
    switch (mode & 0x03) {
        case 0: return O_RDONLY;
        case 1: return O_WRONLY;
        default: return O_RDWR;
    }
}

}  // namespace

int DosCreate(std::string_view dosName, DosHandle* handle) {
    *handle = kNoHandle;
    return OpenDosFile(dosName, true, O_RDWR | O_CREAT | O_TRUNC, OpenKind::kAnyFile, handle);
}

int DosOpen(std::string_view dosName, uint8_t mode, DosHandle* handle) {
    *handle = kNoHandle;
    // The sharing bits have no counterpart on the host. What is opened is
    // read (shown, or its end looked for before an append): a plain file.
    return OpenDosFile(dosName, false, HostAccess(mode), OpenKind::kRegularFile, handle);
}

int DosRead(DosHandle handle, uint8_t* data, std::size_t size, std::size_t* got) {
    *got = 0;
    if (handle < 0) return kRunFileNotOpen;
    return ReadSome(handle, data, size, got);
}

int DosWrite(DosHandle handle, const uint8_t* data, std::size_t size, std::size_t* written) {
    *written = 0;
    if (handle < 0) return kRunFileNotOpen;
    if (size == 0) {
        const off_t at = lseek(handle, 0, SEEK_CUR);
        if (at < 0 || ftruncate(handle, at) != 0) return DosErrorFromErrno(errno);
        return kDosOk;
    }
    while (*written < size) {
        ssize_t n = write(handle, data + *written, size - *written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk is a short count, as DOS reports it; the caller
            // decides what a short write means.
            if (errno == ENOSPC) return kDosOk;
            return DosErrorFromErrno(errno);
        }
        if (n == 0) break;
        *written += static_cast<std::size_t>(n);
    }
    return kDosOk;
}

int DosSeek(DosHandle handle, int64_t offset, SeekFrom from, uint64_t* position) {
    if (handle < 0) return kRunFileNotOpen;
    const int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    const off_t at = lseek(handle, static_cast<off_t>(offset), whence);
    if (at < 0) return DosErrorFromErrno(errno);
    if (position) *position = static_cast<uint64_t>(at);
    return kDosOk;
}

int DosClose(DosHandle handle) {
    if (handle < 0) return kRunFileNotOpen;
    if (close(handle) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return kDosOk;
}

}  // namespace platform
