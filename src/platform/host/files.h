#pragma once
// DOS files on the host: DOS names mapped to host paths, record files and text
// files. Every operation returns a DOS or runtime error code (0 = success);
// callers that follow the door's rule "a failed file operation ends the
// program" pass that code to CheckIo (platform/dos/runtime_error.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// DOS error codes and runtime error codes the door relies on.
enum DosError : int {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyFiles = 4,
    kDosAccessDenied = 5,
    kRunReadPastEof = 100,
    kRunDiskWrite = 101,
    kRunFileNotOpen = 103,
    kRunFileNotInput = 104,   // a text file open for writing was read
    kRunFileNotOutput = 105,  // a text file open for reading was written
    kRunHeapOverflow = 203,
    // A file handle gone stale on a network file system (another machine
    // replaced or removed the file), past one reopen. Not a DOS code: the
    // runtime error report names it in words and ends the program with the
    // code of a failed open, kDosAccessDenied.
    kHostStaleHandle = 0x1005,
};

// Open modes for record files: reading and writing with compatibility sharing
// (the default) or deny-none sharing.
enum : uint8_t { kFileModeCompat = 0x02, kFileModeDenyNone = 0x42 };
void SetFileMode(uint8_t mode);
uint8_t FileMode();

// Maps a DOS name to the host path of an existing entry (components matched
// without regard to case, exact match first). Returns 0, 2 or 3.
int MapDosName(std::string_view dosName, std::string* hostPath);
// Maps a name whose last component may not exist yet: the directories on the
// way must exist (else 3); the last component is taken as written when no
// entry matches it.
int MapDosNameForCreate(std::string_view dosName, std::string* hostPath);
bool DosFileExists(std::string_view dosName);
int DosDelete(std::string_view dosName);

// A file of fixed-length records. An open, and the lock once granted, make
// the door work on what the file server holds: on a file system that may
// keep a copy of its own (a network or FUSE file system) the file's cached
// pages are dropped and its size asked of the server. A read whose handle
// went stale (another machine replaced the file) opens the name again and
// reads once more; a lasting one is kHostStaleHandle.
struct RecordFile {
    int fd = -1;
    uint32_t recordSize = 128;
    uint64_t position = 0;  // record number of the next read or write
    std::string name;       // the DOS name, for error reports and a reopen
    bool locked = false;    // advisory lock held (see RecordLock)
    int openFlags = 0;      // the host open's flags, for a reopen
    bool shared = false;    // on a file system that may serve a copy (see Refresh)
};
int RecordOpen(RecordFile& f, std::string_view dosName, uint32_t recordSize);   // existing, read/write
// An existing file for reading only, whatever the open mode: for the files the
// door never writes, which a sysop may have made read-only on purpose.
int RecordOpenRead(RecordFile& f, std::string_view dosName, uint32_t recordSize);
int RecordCreate(RecordFile& f, std::string_view dosName, uint32_t recordSize); // create or truncate
// Opens an existing file for reading and writing, or creates it empty when
// there is none; never truncates, so peers that both find no file and then
// take the lock share one file and keep each other's records.
int RecordOpenOrCreate(RecordFile& f, std::string_view dosName, uint32_t recordSize);
// Record numbers run from 0 to kMaxRecordNumber: a file has room for 2^32
// records, and a write past the last of them is refused as a full disk
// (101) rather than wrapping round to record 0.
constexpr uint64_t kMaxRecordNumber = 0xFFFFFFFFu;
int RecordRead(RecordFile& f, uint8_t* record);         // 100 when no whole record is left
int RecordWrite(RecordFile& f, const uint8_t* record);  // 101 when the disk is full
// Up to maxRecords whole records from the position on, in one host read;
// *got tells how many (0 at the end of the file). A partial record at the
// end (a file cut short by a copy, another tool or a crash) is no record:
// the scan ends before it, and a write there puts a whole record over it.
int RecordReadBlock(RecordFile& f, uint8_t* data, uint32_t maxRecords, uint32_t* got);
// The first record at or after the position that may hold a byte other than
// 0: the records before it lie in a hole of a sparse file and read as zeros.
// The position itself when the file system cannot tell.
int RecordNextData(RecordFile& f, uint64_t* recordNumber);
int RecordSeek(RecordFile& f, uint64_t recordNumber);
int RecordCount(RecordFile& f, uint64_t* count);        // whole and partial records
bool RecordEof(RecordFile& f);
// An exclusive advisory lock on the whole file, held until the close; waits
// for another holder.
int RecordLock(RecordFile& f);
int RecordClose(RecordFile& f);

// Writes data as the whole new content of a file, so that a reader finds
// either the old file or the new one, whole, whatever happens in between (a
// full disk, a killed process): the data goes to a new file in the same
// directory, which is flushed to the disk and then renamed over the old one.
// The new file keeps the old one's permissions and, where the host allows,
// its owner; a symbolic link is kept and the file it leads to replaced. As a
// create would, it refuses a read-only file (5) and a directory (5). Where
// the directory takes no new file but the file may be written, the new
// content is written over the old in place. *step
// names the step that failed: "create", "write", "close" or "rename".
int FileReplace(std::string_view dosName, const uint8_t* data, std::size_t size, const char** step);

// A text file: a line ends at CR LF, at a lone CR or at a lone LF (a file
// from a Linux editor reads line by line too), Ctrl-Z ends the file, at most
// 255 characters a line (the rest of a longer line is skipped); written lines
// end in CR LF. Output is buffered in 128-byte blocks.
struct TextFile {
    int fd = -1;
    bool writing = false;
    bool atEof = false;
    std::string name;
    std::vector<uint8_t> buffer;
    std::size_t bufferPos = 0;
    std::size_t bufferLen = 0;
};
int TextOpenRead(TextFile& f, std::string_view dosName);
int TextCreate(TextFile& f, std::string_view dosName);
// Creates a text file under a name no other file has: stem + "." + this
// run's process number (then "-2", "-3", ... while that is taken), in the
// directory stem names (the current one when it names none), exclusively
// and never through a link, so two runs never share one. *dosName gets the
// name made, for the display and the delete.
int TextCreateUnique(TextFile& f, std::string_view stem, std::string* dosName);
// Opens for appending after cutting at the first Ctrl-Z in the last 128 bytes.
int TextAppend(TextFile& f, std::string_view dosName);
int TextReadLine(TextFile& f, std::string* line);
bool TextEof(TextFile& f);
int TextWrite(TextFile& f, std::string_view text);
int TextWriteLn(TextFile& f, std::string_view text);
int TextFlush(TextFile& f);
int TextClose(TextFile& f);

}  // namespace platform

// The door library's name for it: true when exactly that name (DOS form,
// relative or with its own path) names an existing file.
bool FileExists(std::string_view name);
