#pragma once
// The door's own driver for line-oriented text files, working straight on
// DOS handles, and the text-file layer above it: reading lines (a line ends
// at CR LF, a lone CR or a lone LF; Ctrl-Z ends the file; at most 255
// characters a line, the rest skipped), the end test, writing (CR LF).
//
// The text-file layer calls the driver's functions directly, by the file's
// mode. Every function answers 0 or the DOS error code.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/counted_string.h"
#include "platform/host/handles.h"

enum class DoorTextMode : uint8_t { Closed, Input, Output, Append };

struct DoorTextFile {
    static constexpr uint16_t kOwnBufferSize = 128;

    // In the body: the own buffer is declared below the pointer, ready only here.
    DoorTextFile() { buffer = ownBuffer.data(); }
    DoorTextFile(const DoorTextFile&) = delete;  // the buffer may be its own
    DoorTextFile& operator=(const DoorTextFile&) = delete;

    platform::DosHandle handle = platform::kNoHandle;
    DoorTextMode mode = DoorTextMode::Closed;
    uint16_t bufferSize = kOwnBufferSize;  // bytes per transfer
    uint16_t bufferPos = 0;  // next character; for output the characters waiting
    uint16_t bufferEnd = 0;  // valid characters after a read
    uint8_t* buffer = nullptr;  // the own buffer unless the program gives one
    std::array<uint8_t, 16> userData{};
    // The name as given. Host paths run longer than DOS's 79 characters, and
    // a name cut short would open some other file, so it holds 255.
    CountedString<255> name;
    std::array<uint8_t, kOwnBufferSize> ownBuffer{};

    // User data bytes 0-3: the file offset of the block the append step read.
    uint32_t AppendBlockOffset() const;
    void SetAppendBlockOffset(uint32_t offset);
};

// Binds the file to the name, closed, with its own 128-byte buffer.
void AssignDoorText(DoorTextFile& file, std::string_view name);
// Another buffer for the transfers (the file display's 10000 bytes).
void SetDoorTextBuffer(DoorTextFile& file, uint8_t* buffer, uint16_t size);

// The driver.
int DoorTextOpen(DoorTextFile& file);
int DoorTextRead(DoorTextFile& file);
// A short write (a full disk) is the disk write error 101.
int DoorTextWrite(DoorTextFile& file);
int DoorTextClose(DoorTextFile& file);
// Positions an append after the text: a Ctrl-Z in the last 128 bytes is cut
// off with everything after it (the last such Ctrl-Z; earlier ones stay).
int DoorTextAppendSeek(DoorTextFile& file);

// The text-file layer. Reads use the file's open mode byte (FileMode).
int DoorTextReset(DoorTextFile& file);    // open for reading
int DoorTextRewrite(DoorTextFile& file);  // create or cut to 0, for writing
int DoorTextAppend(DoorTextFile& file);   // append; a missing file is created
int DoorTextReadLn(DoorTextFile& file, String255* line);
// *eof at the end of the file or at a Ctrl-Z.
int DoorTextEof(DoorTextFile& file, bool* eof);
// Text reaches the file when the buffer fills and at the close.
int DoorTextWriteStr(DoorTextFile& file, std::string_view text);
int DoorTextWriteLn(DoorTextFile& file, std::string_view text);
// Hands waiting output to the driver, then closes.
int DoorTextCloseFile(DoorTextFile& file);
