#pragma once
// Host error numbers as DOS error codes, shared by the name mapping and the
// file services.
namespace platform {

// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, a full disk 101, ESTALE
// kHostStaleHandle, everything else
// (permissions, read-only media, I/O errors) 5.
int DosErrorFromErrno(int hostErrno);

}  // namespace platform
