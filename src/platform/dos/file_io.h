#pragma once
// Host file calls shared by record and text files, answering DOS codes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Opens path with the host flags. A directory is refused with 5; so is a
// file whose write bits are all clear (the read-only attribute) when
// forWriting, whoever runs the program.
int OpenChecked(const std::string& path, int flags, bool forWriting, int* fd);
// The DOS name mapped (an entry that may not exist yet when forCreate) and
// opened with OpenChecked, writing when the flags ask for it.
int OpenDosFile(std::string_view dosName, bool forCreate, int flags, int* fd);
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
