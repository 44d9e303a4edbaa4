// The door's text-file driver and the text-file layer that calls it.
#include "door/output/door_text.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/control_chars.h"
#include "platform/host/files.h"

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr int64_t kAppendBlock = 128;

// The position of the first of the stops in text, or text.size(): one
// memchr per stop, each looking only before the first stop found so far.
std::size_t FindFirstStop(std::string_view text, std::initializer_list<char> stops) {
    std::size_t end = text.size();
    for (char stop : stops) {
        const void* found = std::memchr(text.data(), stop, end);
        if (found != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    }
    return end;
}

// Fills the buffer of a file open for reading, empties that of one open for
// writing.
int Transfer(DoorTextFile& f) { return f.mode == DoorTextMode::Input ? DoorTextRead(f) : DoorTextWrite(f); }

int OpenAs(DoorTextFile& f, DoorTextMode mode) {
    if (f.mode != DoorTextMode::Closed) DoorTextCloseFile(f);
    f.mode = mode;
    int rc = DoorTextOpen(f);
    if (rc != platform::kDosOk) f.mode = DoorTextMode::Closed;
    return rc;
}

// The next character of a file open for reading, not taken; *have is false
// at the end of the text (the file's end or a Ctrl-Z).
int Peek(DoorTextFile& f, uint8_t* c, bool* have) {
    *have = false;
    if (f.bufferPos >= f.bufferEnd) {
        int rc = Transfer(f);
        if (rc != platform::kDosOk) return rc;
        if (f.bufferEnd == 0) return platform::kDosOk;
    }
    *c = f.buffer[f.bufferPos];
    *have = *c != kCtrlZ;
    return platform::kDosOk;
}

int RequireMode(const DoorTextFile& f, DoorTextMode mode) {
    if (f.mode == DoorTextMode::Closed) return platform::kRunFileNotOpen;
    if (f.mode != mode) return mode == DoorTextMode::Input ? platform::kRunFileNotInput : platform::kRunFileNotOutput;
    return platform::kDosOk;
}

}  // namespace

uint32_t DoorTextFile::AppendBlockOffset() const {
    return static_cast<uint32_t>(userData[0]) | static_cast<uint32_t>(userData[1]) << 8 |
           static_cast<uint32_t>(userData[2]) << 16 | static_cast<uint32_t>(userData[3]) << 24;
}

void DoorTextFile::SetAppendBlockOffset(uint32_t offset) {
    for (std::size_t i = 0; i < 4; ++i) userData[i] = static_cast<uint8_t>(offset >> (8 * i));
}

void AssignDoorText(DoorTextFile& f, std::string_view name) {
    f.handle = platform::kNoHandle;
    f.mode = DoorTextMode::Closed;
    f.bufferSize = DoorTextFile::kOwnBufferSize;
    f.bufferPos = f.bufferEnd = 0;
    f.buffer = f.ownBuffer.data();
    f.userData.fill(0);
    f.name = name;
}

void SetDoorTextBuffer(DoorTextFile& f, uint8_t* buffer, uint16_t size) {
    f.buffer = buffer;
    f.bufferSize = size;
    f.bufferPos = f.bufferEnd = 0;
}

int DoorTextOpen(DoorTextFile& f) {
    const std::string_view name = f.name.View();
    int rc = platform::kDosOk;
    for (;;) {
        rc = f.mode == DoorTextMode::Output ? platform::DosCreate(name, &f.handle)
                                            : platform::DosOpen(name, platform::FileMode(), &f.handle);
        if (rc == platform::kDosFileNotFound && f.mode == DoorTextMode::Append) {
            f.mode = DoorTextMode::Output;
            continue;
        }
        break;
    }
    if (rc != platform::kDosOk) return rc;
    if (f.mode == DoorTextMode::Append) {
        rc = DoorTextAppendSeek(f);
        if (rc != platform::kDosOk) {
            platform::DosClose(f.handle);
            f.handle = platform::kNoHandle;
            return rc;
        }
        f.mode = DoorTextMode::Output;
    }
    f.bufferPos = f.bufferEnd = 0;
    return platform::kDosOk;
}

int DoorTextRead(DoorTextFile& f) {
    std::size_t got = 0;
    int rc = platform::DosRead(f.handle, f.buffer, f.bufferSize, &got);
    if (rc != platform::kDosOk) return rc;
    f.bufferPos = 0;
    f.bufferEnd = static_cast<uint16_t>(got);
    return platform::kDosOk;
}

int DoorTextWrite(DoorTextFile& f) {
    std::size_t written = 0;
    const std::size_t asked = f.bufferPos;
    int rc = platform::DosWrite(f.handle, f.buffer, asked, &written);
    f.bufferPos = f.bufferEnd = 0;
    if (rc != platform::kDosOk) return rc;
    // A full disk takes fewer bytes than asked: the text is lost, so say so.
    return written < asked ? platform::kRunDiskWrite : platform::kDosOk;
}

int DoorTextClose(DoorTextFile& f) {
    int rc = platform::DosClose(f.handle);
    if (rc != platform::kDosOk) return rc;
    f.handle = platform::kNoHandle;
    f.bufferPos = f.bufferEnd = 0;
    f.mode = DoorTextMode::Closed;
    return platform::kDosOk;
}

int DoorTextAppendSeek(DoorTextFile& f) {
    uint64_t size = 0;
    int rc = platform::DosSeek(f.handle, 0, platform::SeekFrom::End, &size);
    if (rc != platform::kDosOk) return rc;
    const uint64_t block = size > static_cast<uint64_t>(kAppendBlock) ? size - kAppendBlock : 0;
    f.SetAppendBlockOffset(static_cast<uint32_t>(block));
    rc = platform::DosSeek(f.handle, static_cast<int64_t>(block), platform::SeekFrom::Start, nullptr);
    if (rc != platform::kDosOk) return rc;
    rc = DoorTextRead(f);
    if (rc != platform::kDosOk || f.bufferEnd == 0) return rc;
    for (int k = f.bufferEnd - 1; k >= 0; --k) {
        if (f.buffer[k] != kCtrlZ) continue;
        rc = platform::DosSeek(f.handle, static_cast<int64_t>(block) + k, platform::SeekFrom::Start, nullptr);
        if (rc != platform::kDosOk) return rc;
        f.bufferPos = 0;
        return DoorTextWrite(f);  // 0 bytes: the file ends here now
    }
    return platform::kDosOk;
}

int DoorTextReset(DoorTextFile& f) { return OpenAs(f, DoorTextMode::Input); }
int DoorTextRewrite(DoorTextFile& f) { return OpenAs(f, DoorTextMode::Output); }
int DoorTextAppend(DoorTextFile& f) { return OpenAs(f, DoorTextMode::Append); }

int DoorTextReadLn(DoorTextFile& f, String255* line) {
    line->Assign("");
    int rc = RequireMode(f, DoorTextMode::Input);
    if (rc != platform::kDosOk) return rc;
    uint8_t chars[kMaxLine];
    std::size_t n = 0;
    for (;;) {
        uint8_t c = 0;
        bool have = false;
        rc = Peek(f, &c, &have);
        if (rc != platform::kDosOk || !have) break;
        // The characters up to the line's end (a CR, an LF or a Ctrl-Z) or
        // the buffer's end are taken as one run.
        const uint8_t* from = f.buffer + f.bufferPos;
        const std::string_view waiting(reinterpret_cast<const char*>(from), f.bufferEnd - f.bufferPos);
        const std::size_t run = FindFirstStop(waiting, {kCr, kLf, kCtrlZ});
        // The rest of an overlong line is passed over up to its end.
        const std::size_t kept = std::min(run, kMaxLine - n);
        std::memcpy(chars + n, from, kept);
        n += kept;
        f.bufferPos = static_cast<uint16_t>(f.bufferPos + run);
        if (f.bufferPos == f.bufferEnd) continue;  // the line goes on in the next buffer
        c = f.buffer[f.bufferPos];
        if (c == kCtrlZ) break;  // the end of the text, left for the end test
        ++f.bufferPos;
        if (c == kCr) {
            rc = Peek(f, &c, &have);
            if (rc == platform::kDosOk && have && c == kLf) ++f.bufferPos;
        }
        break;  // an LF alone is a Linux line end
    }
    line->Assign(std::string_view(reinterpret_cast<const char*>(chars), n));
    return rc;
}

int DoorTextEof(DoorTextFile& f, bool* eof) {
    *eof = true;
    int rc = RequireMode(f, DoorTextMode::Input);
    if (rc != platform::kDosOk) return rc;
    uint8_t c = 0;
    bool have = false;
    rc = Peek(f, &c, &have);
    *eof = !have;
    return rc;
}

int DoorTextWriteStr(DoorTextFile& f, std::string_view text) {
    int rc = RequireMode(f, DoorTextMode::Output);
    if (rc != platform::kDosOk) return rc;
    while (!text.empty()) {
        const std::size_t room = f.bufferSize - f.bufferPos;
        const std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(f.buffer + f.bufferPos, text.data(), n);
        f.bufferPos = static_cast<uint16_t>(f.bufferPos + n);
        text.remove_prefix(n);
        if (f.bufferPos == f.bufferSize) {
            rc = Transfer(f);
            if (rc != platform::kDosOk) return rc;
        }
    }
    return platform::kDosOk;
}

int DoorTextWriteLn(DoorTextFile& f, std::string_view text) {
    int rc = DoorTextWriteStr(f, text);
    return rc != platform::kDosOk ? rc : DoorTextWriteStr(f, "\r\n");
}

int DoorTextCloseFile(DoorTextFile& f) {
    if (f.mode == DoorTextMode::Closed) return platform::kRunFileNotOpen;
    int rc = platform::kDosOk;
    if (f.mode == DoorTextMode::Output && f.bufferPos > 0) rc = Transfer(f);
    const int closed = DoorTextClose(f);
    if (closed != platform::kDosOk) {
        // The handle is gone either way; the file counts as closed.
        f.handle = platform::kNoHandle;
        f.mode = DoorTextMode::Closed;
    }
    return rc != platform::kDosOk ? rc : closed;
}
