#include "bridge/bbs_drop_files.h"

#include <optional>
#include <vector>

#include "core/strings.h"

namespace {

// One line of the file: its text without the line end, and where the whole
// line (end included) lies in the file, for rewriting it in place.
struct Line {
    std::string_view text;
    std::size_t start = 0, end = 0;  // end: after the text, before CR LF / LF
};

std::vector<Line> SplitLines(std::string_view bytes) {
    // A DOS editor's Ctrl-Z ends the file.
    if (const std::size_t eof = bytes.find('\x1A'); eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t lf = bytes.find('\n', pos);
        const bool last = lf == std::string_view::npos;
        if (last) lf = bytes.size();
        std::size_t end = lf;
        if (end > pos && bytes[end - 1] == '\r') --end;
        lines.push_back({bytes.substr(pos, end - pos), pos, end});
        pos = last ? lf : lf + 1;
    }
    return lines;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal digits, with a minus sign where `signedValue`; at most 18 digits.
std::optional<int64_t> WholeNumber(std::string_view text, bool signedValue) {
    text = Trimmed(text);
    bool negative = false;
    if (signedValue && !text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Reads the lines of one file in turn; the first fault is kept and every
// later read answers with a harmless value, so a format's reader stays a
// plain list of its lines.
class LineReader {
public:
    LineReader(std::string_view fileName, std::string_view bytes, const char* formatName, int lineCount)
        : file_(fileName), lines_(SplitLines(bytes)), formatName_(formatName), lineCount_(lineCount) {}

    std::string_view Text(int n, const char* what) {
        if (!Have(n, what)) return {};
        return Trimmed(At(n).text);
    }
    int64_t Number(int n, const char* what, bool signedValue = false) {
        const std::string_view text = Text(n, what);
        if (!ok()) return 0;
        if (auto v = WholeNumber(text, signedValue)) return *v;
        Fail(n, std::string("expected ") + what + " (a " + (signedValue ? "" : "non-negative ") +
                    "whole number), got \"" + std::string(text) + "\"");
        return 0;
    }
    int64_t NumberIn(int n, const char* what, int64_t low, int64_t high, bool signedValue = false) {
        const int64_t v = Number(n, what, signedValue);
        if (ok() && (v < low || v > high))
            Fail(n, std::string("expected ") + what + ", got \"" + std::string(Text(n, what)) + "\"");
        return v;
    }
    // A line the format may or may not have: empty when the file is shorter.
    std::string_view Optional(int n) const {
        return n <= LineCount() ? Trimmed(At(n).text) : std::string_view{};
    }
    int LineCount() const { return static_cast<int>(lines_.size()); }
    // Lines count from 1; the caller has checked that line n is there.
    const Line& At(int n) const { return lines_[static_cast<std::size_t>(n - 1)]; }
    void Fail(int n, const std::string& why) {
        if (ok()) error_ = std::string(file_) + " line " + std::to_string(n) + ": " + why;
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    bool Have(int n, const char* what) {
        if (!ok()) return false;
        if (n <= static_cast<int>(lines_.size())) return true;
        Fail(n, std::string("expected ") + what + ", but the file ends after line " +
                    std::to_string(lines_.size()) + " (" + formatName_ + " has " + std::to_string(lineCount_) +
                    " lines)");
        return false;
    }

    std::string_view file_;
    std::vector<Line> lines_;
    const char* formatName_;
    int lineCount_;
    std::string error_;
};

constexpr int kDoor32Lines = 11;
constexpr int kDoorSysLines = 31;
constexpr int kDoorSysNewerLines = 52;
constexpr int kDoorSysAliasLine = 36;

enum Door32LineType : int64_t { kDoor32Local = 0, kDoor32Serial = 1, kDoor32Telnet = 2 };
enum Door32Terminal : int64_t { kDoor32Ascii = 0, kDoor32MaxGraphics = 4 };

// Every limit a BBS writes into a number field is taken up to what the
// door's records can hold.
constexpr int64_t kMaxSeconds = INT32_MAX;

int64_t SecondsOfMinutes(int64_t minutes) {
    if (minutes > kMaxSeconds / 60) return kMaxSeconds;
    if (minutes < -kMaxSeconds / 60) return -kMaxSeconds;
    return minutes * 60;
}

void ReadDoor32(LineReader& r, BbsCall* call) {
    const int64_t type = r.NumberIn(1, "the line type 0 (local), 1 (serial) or 2 (telnet)", kDoor32Local,
                                    kDoor32Telnet);
    // -1: the BBS passes no descriptor (it runs its doors on a pty).
    const int64_t handle = r.NumberIn(2, "the line handle (the inherited descriptor, or -1)", -1, 1 << 20, true);
    call->speed = r.Number(3, "the speed in bits a second");
    r.Text(4, "the BBS program's name");
    r.Number(5, "the caller's record number");
    const std::string_view realName = r.Text(6, "the caller's real name");
    const std::string_view alias = r.Text(7, "the caller's handle");
    call->securityLevel = r.Number(8, "the security level");
    call->secondsLeft = SecondsOfMinutes(r.Number(9, "the minutes left", true));
    const int64_t terminal =
        r.NumberIn(10, "the terminal 0 (ASCII) to 4 (maximum graphics)", kDoor32Ascii, kDoor32MaxGraphics);
    call->node = r.Number(11, "the node number");
    if (!r.ok()) return;

    // A local logon on a Linux BBS runs the door in the sysop's terminal,
    // which is then the caller's line.
    call->line = type == kDoor32Telnet ? CallerLineKind::kTelnet
                 : type == kDoor32Serial ? CallerLineKind::kSerial
                                         : CallerLineKind::kStdio;
    call->handle = call->line == CallerLineKind::kStdio ? -1 : static_cast<int>(handle);
    // Avatar, RIP and the "maximum" terminals all understand ANSI.
    call->ansi = terminal != kDoor32Ascii;
    call->userName = std::string(alias.empty() ? realName : alias);
    call->userNameLine = alias.empty() ? 6 : 7;
    call->timeLeftLine = 9;
    call->nodeLine = 11;
    call->aboutCaller = std::string(realName);
    if (call->userName.empty()) r.Fail(7, "expected the caller's handle or, on line 6, the real name; both are empty");
}

void ReadDoorSys(LineReader& r, BbsCall* call) {
    const std::string_view port = r.Text(1, "the COM port COM0: .. COM8:");
    if (r.ok()) {
        const std::string upper = UpperCase(port);
        std::string_view digits = upper;
        const bool named = digits.starts_with("COM");
        if (named) digits.remove_prefix(3);
        if (digits.ends_with(':')) digits.remove_suffix(1);
        const auto n = WholeNumber(digits, false);
        if (!named || !n || *n > 8)
            r.Fail(1, "expected the COM port COM0: .. COM8:, got \"" + std::string(port) + "\"");
    }
    call->speed = r.Number(2, "the speed in bits a second");
    r.Number(3, "the data bits");
    call->node = r.Number(4, "the node number");
    const std::string_view fullName = r.Text(10, "the caller's full name");
    call->aboutCaller = std::string(r.Text(11, "where the caller calls from"));
    call->securityLevel = r.Number(15, "the security level");
    call->secondsLeft = r.Number(18, "the seconds left", true);
    r.Number(19, "the minutes left", true);
    const std::string graphics = UpperCase(r.Text(20, "the graphics GR, NG, 7E or RIP"));
    if (r.ok() && graphics != "GR" && graphics != "NG" && graphics != "7E" && graphics != "RIP")
        r.Fail(20, "expected the graphics GR, NG, 7E or RIP, got \"" + graphics + "\"");
    call->screenLines = r.Number(21, "the lines per screen");
    call->conferences = std::string(r.Text(23, "the conferences"));
    call->uploads = r.Number(28, "the upload count");
    call->downloads = r.Number(29, "the download count");
    r.Text(kDoorSysLines, "the last line of the older form");
    if (!r.ok()) return;

    // Unix BBS programs that write DOOR.SYS hand the door the caller on
    // standard input and output (or a pty there); "COM1:" names no real port,
    // and "COM0:" is a local logon in the sysop's terminal: both are stdio.
    call->line = CallerLineKind::kStdio;
    call->ansi = graphics == "GR" || graphics == "RIP";
    call->userName = std::string(fullName);
    call->userNameLine = 10;
    call->timeLeftLine = 18;
    call->nodeLine = 4;
    // The newer form names the caller's alias; the older one ends at line 31
    // and what may follow is not the BBS's.
    if (r.LineCount() >= kDoorSysNewerLines)
        if (const std::string_view alias = r.Optional(kDoorSysAliasLine); !alias.empty()) {
            call->userName = alias;
            call->userNameLine = kDoorSysAliasLine;
        }
    if (call->userName.empty()) r.Fail(10, "expected the caller's full name, got an empty line");
}

bool IsDoorSys(std::string_view bytes) {
    const std::vector<Line> lines = SplitLines(bytes);
    return !lines.empty() && UpperCase(Trimmed(lines[0].text)).starts_with("COM");
}

}  // namespace

bool ParseBbsDropFile(std::string_view name, std::string_view bytes, BbsCall* call, std::string* error) {
    *call = BbsCall{};
    if (IsDoorSys(bytes)) {
        call->format = BbsDropFormat::kDoorSys;
        LineReader r(name, bytes, "DOOR.SYS", kDoorSysLines);
        ReadDoorSys(r, call);
        *error = r.error();
    } else {
        call->format = BbsDropFormat::kDoor32Sys;
        LineReader r(name, bytes, "DOOR32.SYS", kDoor32Lines);
        ReadDoor32(r, call);
        *error = r.error();
    }
    return error->empty();
}

std::string WithTimeLeft(const BbsCall& call, std::string_view bytes, int32_t secondsLeft) {
    if (secondsLeft < 0) secondsLeft = 0;
    const std::vector<Line> lines = SplitLines(bytes);
    struct Replacement {
        std::size_t line;  // 1-based
        std::string text;
    };
    std::vector<Replacement> changes;
    if (call.format == BbsDropFormat::kDoor32Sys) {
        changes.push_back({9, IntToStr(secondsLeft / 60)});
    } else {
        changes.push_back({18, IntToStr(secondsLeft)});
        changes.push_back({19, IntToStr(secondsLeft / 60)});
    }
    std::string out;
    std::size_t copied = 0;
    for (const Replacement& c : changes) {
        if (c.line > lines.size()) continue;
        const Line& l = lines[c.line - 1];
        out.append(bytes.substr(copied, l.start - copied));
        out.append(c.text);
        copied = l.end;
    }
    out.append(bytes.substr(copied));
    return out;
}
