// Reading text files (logon scripts, PelzoLog.Cnf, shown screens) of any
// content, through buffers of any size. The lines read are checked against
// the file's bytes: the text ends at the first Ctrl-Z, a CR or an LF ends a
// line and an LF right after a CR belongs to that line end, a line keeps its
// first 255 characters. So no line is longer than 255, none holds a CR, an LF
// or a Ctrl-Z, and
// nothing after the first Ctrl-Z is ever read; past the end a read gives an
// empty line without an error.
//
// Now and then the file is first appended to (as the capture file is): the
// old text must be cut at the first Ctrl-Z of its last 128 bytes and the new
// line must follow it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/host/files.h"

namespace {

namespace fs = std::filesystem;

const fs::path& WorkFile() {
    static const fs::path file = fuzz::WorkDir("text") / "SCRIPT.TXT";
    return file;
}

std::vector<std::string> ReferenceLines(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(i, std::min<std::size_t>(end - i, 255)));
        i = end + 1;
        if (end < text.size() && text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
}

std::string FileContents(const fs::path& p) {
    std::error_code ec;
    std::string bytes(fs::file_size(p, ec), '\0');
    std::ifstream in(p, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t cfg = data[0];
    // 0: the file's own 128-byte buffer; else one of the caller's.
    const std::size_t bufferSize = data[1];
    std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
    const fs::path& path = WorkFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }

    if (cfg & 1) {
        const std::size_t tail = std::min<std::size_t>(content.size(), 128);
        const std::size_t mark = content.find('\x1a', content.size() - tail);
        if (mark != std::string::npos) content.resize(mark);
        const std::string added(reinterpret_cast<const char*>(data + 2), std::min<std::size_t>(size - 2, cfg >> 2));
        content += added + "\r\n";
        platform::TextFile f;
        int rc = platform::TextAppend(f, path.string());
        FUZZ_CHECK(rc == 0, "TextAppend gave %d", rc);
        rc = platform::TextWriteLn(f, added);
        FUZZ_CHECK(rc == 0, "TextWriteLn gave %d", rc);
        rc = platform::TextClose(f);
        FUZZ_CHECK(rc == 0, "TextClose after writing gave %d", rc);
        FUZZ_CHECK(FileContents(path) == content, "appended file of %zu bytes is not the cut text and the new line",
                   content.size());
    }

    const std::vector<std::string> want = ReferenceLines(content);
    platform::TextFile f;
    if (bufferSize > 0) f.buffer.resize(bufferSize);
    int rc = platform::TextOpenRead(f, path.string());
    FUZZ_CHECK(rc == 0, "TextOpenRead gave %d", rc);
    std::vector<std::string> got;
    while (!platform::TextEof(f)) {
        FUZZ_CHECK(got.size() <= content.size(), "more lines than bytes in the file");
        std::string line = "stale";
        rc = platform::TextReadLine(f, &line);
        FUZZ_CHECK(rc == 0, "TextReadLine gave %d", rc);
        FUZZ_CHECK(line.size() <= 255, "line of %zu characters", line.size());
        FUZZ_CHECK(line.find('\r') == std::string::npos, "CR inside line %zu", got.size());
        FUZZ_CHECK(line.find('\x1a') == std::string::npos, "Ctrl-Z inside line %zu", got.size());
        got.push_back(line);
    }
    FUZZ_CHECK(got == want, "%zu lines read (buffer %zu), the file holds %zu", got.size(), bufferSize, want.size());
    std::string past = "stale";
    rc = platform::TextReadLine(f, &past);
    FUZZ_CHECK(rc == 0 && past.empty(), "read past the end gave %d and %zu characters", rc, past.size());
    FUZZ_CHECK(platform::TextEof(f), "end of file forgotten");
    rc = platform::TextClose(f);
    FUZZ_CHECK(rc == 0, "TextClose gave %d", rc);
    return 0;
}
