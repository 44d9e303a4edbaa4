#pragma once
// DOS file handles: create, open, read, write, seek and close on a handle, as
// the door's own text-file driver uses them. Every call answers with a DOS or
// runtime error code (0 = success).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

using DosHandle = int;
constexpr DosHandle kNoHandle = -1;

enum class SeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

// Creates the file (an existing one is cut to length 0), open for reading and
// writing.
int DosCreate(std::string_view dosName, DosHandle* handle);
// Opens an existing file with an open mode byte: access in bits 0-1 (0 read,
// 1 write, 2 both), sharing above (kFileModeCompat, kFileModeDenyNone, ...).
int DosOpen(std::string_view dosName, uint8_t mode, DosHandle* handle);
int DosRead(DosHandle handle, uint8_t* data, std::size_t size, std::size_t* got);
// Writes the bytes at the handle's position; *written may fall short when the
// disk is full. A write of 0 bytes cuts the file at the position.
int DosWrite(DosHandle handle, const uint8_t* data, std::size_t size, std::size_t* written);
int DosSeek(DosHandle handle, int64_t offset, SeekFrom from, uint64_t* position);
int DosClose(DosHandle handle);

}  // namespace platform
