#pragma once
// Host file calls shared by record and text files, answering DOS codes.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// What an open may find under the name.
enum class OpenKind : uint8_t {
    kAnyFile,      // a plain file or a device (a write meant for /dev/full)
    kRegularFile,  // a plain file only: whatever the door reads must end
};

// Opens path with the host flags. A directory is refused with 5; so is a
// file whose write bits are all clear (the read-only attribute) when
// forWriting, whoever runs the program, and anything but a plain file when
// kind asks for one. The open never waits (a FIFO without a writer) and
// O_CREAT never makes a file through a symbolic link: an existing file is
// opened, a link to one followed, a dangling link refused (5). O_TRUNC cuts
// the file only after these checks.
// *device, when given, gets the file system's device number.
int OpenChecked(const std::string& path, int flags, bool forWriting, OpenKind kind, int* fd,
                dev_t* device = nullptr);
// The DOS name mapped (an entry that may not exist yet when forCreate) and
// opened with OpenChecked, writing when the flags ask for it. A file that
// vanished between the lookup and the open (another machine renamed a new
// copy over it) or whose handle went stale is looked up and opened once more.
// *device as with OpenChecked.
int OpenDosFile(std::string_view dosName, bool forCreate, int flags, OpenKind kind, int* fd,
                dev_t* device = nullptr);

// The recorded signals looked at, from inside the loops that read files: a
// hang-up, terminate or interrupt ends the door here as it would in a wait.
// Not again from inside the end that one of them started.
void LookAtSignalsWhileReading();
// The host path an open tries before any lookup: the file DosFileExists
// found just before (the door asks, then opens), else the name as written,
// in its directory as resolved where it has been. *remembered tells which.
std::string FirstTryPath(std::string_view dosName, bool* remembered);
// MapDosName (MapDosNameForCreate when forCreate) of a name whose written
// form FirstTryPath gave and an open found missing.
int MapMissingAsWritten(std::string_view dosName, bool forCreate, std::string* hostPath);
// The next lookup asks the file system for everything again: after an open
// found a name gone, and in tests between cases.
void ForgetDosNameLookups();

// The files this run created (TextCreate), by host path: DosDelete removes
// such a name only while it is still the file the door made, never what was
// put in its place since (a link, another file).
void NoteCreatedFile(const std::string& path, int fd);
bool IsOtherThanCreated(const std::string& path);
void ForgetCreatedFile(const std::string& path);

// Whole transfers at an offset, retried after signals and short counts;
// *done tells how far it got (a read stops early only at the end).
int ReadAt(int fd, uint8_t* data, std::size_t size, uint64_t offset, std::size_t* done);
int WriteAt(int fd, const uint8_t* data, std::size_t size, uint64_t offset, std::size_t* done);
// The same at the file's own position.
int ReadSome(int fd, uint8_t* data, std::size_t size, std::size_t* done);
int WriteAll(int fd, const uint8_t* data, std::size_t size);

}  // namespace platform
