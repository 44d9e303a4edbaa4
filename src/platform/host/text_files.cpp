// Text files as a sysop writes them on either system: a line ends at CR LF,
// at a lone CR (DOS) or at a lone LF (Linux editors); Ctrl-Z marks the end of
// the text, a line holds at most 255 characters. Written lines end in CR LF.
// Reading and writing go through the file's buffer, 128 bytes unless the
// caller gave the file a buffer of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/control_chars.h"
#include "platform/host/file_io.h"
#include "platform/host/files.h"
#include "platform/host/host_errors.h"

namespace platform {
namespace {

constexpr std::size_t kDefaultBuffer = 128;
constexpr std::size_t kMaxLine = 255;

void Bind(TextFile& f, int fd, std::string_view dosName, bool writing) {
    f.fd = fd;
    f.writing = writing;
    f.atEof = false;
    f.name = std::string(dosName);
    if (f.buffer.empty()) f.buffer.resize(kDefaultBuffer);
    f.bufferPos = 0;
    f.bufferLen = 0;
}

// The next byte of a file open for reading, not taken. *have is false at the
// end of the text (the file's end or a Ctrl-Z).
int Peek(TextFile& f, uint8_t* c, bool* have) {
    *have = false;
    if (f.atEof) return kDosOk;
    if (f.bufferPos >= f.bufferLen) {
        std::size_t got = 0;
        int rc = ReadSome(f.fd, f.buffer.data(), f.buffer.size(), &got);
        if (rc != kDosOk) return rc;
        f.bufferPos = 0;
        f.bufferLen = got;
        if (got == 0) {
            f.atEof = true;
            return kDosOk;
        }
    }
    *c = f.buffer[f.bufferPos];
    if (*c == kCtrlZ) {
        f.atEof = true;
        return kDosOk;
    }
    *have = true;
    return kDosOk;
}

// Cuts the file at the first Ctrl-Z of its last 128 bytes, so appended text
// follows the old text and not its end mark.
int CutAtEndMark(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t tail = size < 128 ? size : 128;
    uint8_t bytes[128];
    std::size_t got = 0;
    int rc = ReadAt(fd, bytes, static_cast<std::size_t>(tail), size - tail, &got);
    if (rc != kDosOk) return rc;
    const void* mark = std::memchr(bytes, kCtrlZ, got);
    if (mark) {
        off_t at = static_cast<off_t>(size - tail) + (static_cast<const uint8_t*>(mark) - bytes);
        if (ftruncate(fd, at) != 0) return DosErrorFromErrno(errno);
    }
    if (lseek(fd, 0, SEEK_END) < 0) return DosErrorFromErrno(errno);
    return kDosOk;
}

}  // namespace

int TextOpenRead(TextFile& f, std::string_view dosName) {
    if (f.fd >= 0) TextClose(f);
    int fd = -1;
    int rc = OpenDosFile(dosName, false, O_RDONLY, OpenKind::kRegularFile, &fd);
    if (rc != kDosOk) return rc;
    Bind(f, fd, dosName, false);
    return kDosOk;
}

int TextCreate(TextFile& f, std::string_view dosName) {
    if (f.fd >= 0) TextClose(f);
    int fd = -1;
    // Whatever stands under the name is looked at before anything is cut: a
    // symbolic link is not followed, and only a plain file of its own (no
    // other name links to it) is emptied, so a name planted in a shared
    // directory cannot make the door overwrite another file.
    std::string path;
    int rc = MapDosNameForCreate(dosName, &path);
    if (rc != kDosOk) return rc;
    rc = OpenChecked(path, O_WRONLY | O_CREAT | O_NOFOLLOW, true, OpenKind::kRegularFile, &fd);
    if (rc != kDosOk) return rc;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_nlink != 1) {
        close(fd);
        return kDosAccessDenied;
    }
    if (ftruncate(fd, 0) != 0) {
        rc = DosErrorFromErrno(errno);
        close(fd);
        return rc;
    }
    NoteCreatedFile(path, fd);
    Bind(f, fd, dosName, true);
    return kDosOk;
}

int TextCreateUnique(TextFile& f, std::string_view stem, std::string* dosName) {
    if (f.fd >= 0) TextClose(f);
    const std::size_t cut = stem.find_last_of("\\/:");
    std::string dir;
    if (cut == std::string_view::npos) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return DosErrorFromErrno(errno);
        dir = cwd;
    } else {
        const int rc = MapDosName(stem.substr(0, cut + 1), &dir);
        if (rc != kDosOk) return rc == kDosFileNotFound ? kDosPathNotFound : rc;
    }
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string last(cut == std::string_view::npos ? stem : stem.substr(cut + 1));
    constexpr int kTries = 100;
    for (int n = 1; n <= kTries; ++n) {
        std::string name = last + "." + std::to_string(getpid());
        if (n > 1) name += "-" + std::to_string(n);
        const std::string path = dir + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return DosErrorFromErrno(errno);
        NoteCreatedFile(path, fd);
        *dosName = std::string(stem) + name.substr(last.size());
        Bind(f, fd, *dosName, true);
        return kDosOk;
    }
    return kDosAccessDenied;
}

int TextAppend(TextFile& f, std::string_view dosName) {
    if (f.fd >= 0) TextClose(f);
    int fd = -1;
    int rc = OpenDosFile(dosName, false, O_RDWR, OpenKind::kRegularFile, &fd);
    if (rc != kDosOk) return rc;
    rc = CutAtEndMark(fd);
    if (rc != kDosOk) {
        close(fd);
        return rc;
    }
    Bind(f, fd, dosName, true);
    return kDosOk;
}

int TextReadLine(TextFile& f, std::string* line) {
    line->clear();
    if (f.fd < 0) return kRunFileNotOpen;
    if (f.writing) return kRunFileNotInput;
    for (;;) {
        uint8_t c = 0;
        bool have = false;
        int rc = Peek(f, &c, &have);
        if (rc != kDosOk) return rc;
        if (!have) return kDosOk;
        ++f.bufferPos;
        if (c == kCr) {
            rc = Peek(f, &c, &have);
            if (rc != kDosOk) return rc;
            if (have && c == kLf) ++f.bufferPos;
            return kDosOk;
        }
        if (c == kLf) return kDosOk;
        // The rest of an overlong line is passed over up to its end.
        if (line->size() < kMaxLine) line->push_back(static_cast<char>(c));
    }
}

bool TextEof(TextFile& f) {
    if (f.fd < 0 || f.writing) return true;
    uint8_t c = 0;
    bool have = false;
    if (Peek(f, &c, &have) != kDosOk) return true;
    return !have;
}

int TextWrite(TextFile& f, std::string_view text) {
    if (f.fd < 0) return kRunFileNotOpen;
    if (!f.writing) return kRunFileNotOutput;
    while (!text.empty()) {
        std::size_t room = f.buffer.size() - f.bufferLen;
        std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(f.buffer.data() + f.bufferLen, text.data(), n);
        f.bufferLen += n;
        text.remove_prefix(n);
        if (f.bufferLen == f.buffer.size()) {
            int rc = TextFlush(f);
            if (rc != kDosOk) return rc;
        }
    }
    return kDosOk;
}

int TextWriteLn(TextFile& f, std::string_view text) {
    int rc = TextWrite(f, text);
    if (rc != kDosOk) return rc;
    return TextWrite(f, "\r\n");
}

int TextFlush(TextFile& f) {
    if (f.fd < 0) return kRunFileNotOpen;
    if (!f.writing || f.bufferLen == 0) return kDosOk;
    std::size_t n = f.bufferLen;
    f.bufferLen = 0;  // a failed block is dropped, not written again
    return WriteAll(f.fd, f.buffer.data(), n);
}

int TextClose(TextFile& f) {
    if (f.fd < 0) return kRunFileNotOpen;
    int rc = f.writing ? TextFlush(f) : kDosOk;
    int fd = f.fd;
    f.fd = -1;
    f.writing = false;
    f.atEof = false;
    f.bufferPos = 0;
    f.bufferLen = 0;
    if (close(fd) != 0 && errno != EINTR && rc == kDosOk) rc = DosErrorFromErrno(errno);
    return rc;
}

}  // namespace platform
