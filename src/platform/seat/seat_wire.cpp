// The seat wire's messages: built here for both sides and checked here, so
// the door and the attach program cannot disagree about a byte.
#include "platform/seat/seat_wire.h"

#include <cstring>

namespace platform::seat {
namespace {

// Builds each seat message by appending bytes to the caller's string, and checks and unpacks
// messages on the receiving side. FeedMessages asks HeaderAcceptable about a header before it
// stores any payload, so the length limits there bound what a peer can make this side buffer; the
// Parse and Apply functions then check the payload itself. No state is kept between calls: the
// callers hold the cell images, the cursor and the reader. A cell is two bytes, character then
// attribute, and cells are numbered row by row from 0 to 1999.
constexpr std::size_t kDoorHelloBytes = kWireMagic.size() + 4;  // version, columns, rows, node
constexpr std::size_t kViewerHelloBytes = kWireMagic.size() + 1;
constexpr std::size_t kRunHeaderBytes = 4;  // first cell, cell count
// Unchanged cells between two runs that cost less to send than a new run header.
constexpr int kMergeGapCells = static_cast<int>(kRunHeaderBytes / 2);
// Room for the cursor, every cell and a run header for every second cell: 5 + 4000 + 4 * 2000 / 2
// = 8005. This is looser than what AppendChanges sends, which is at most 4005.
constexpr std::size_t kMaxChangesBytes = kCursorBytes + kCellBytes + kRunHeaderBytes * kCellCount / 2;

void Put16(std::string* out, std::size_t value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The caller makes sure that at + 1 is inside p. The casts to uint8_t keep a byte such as 0x80
// from being sign-extended into the high bits.
uint16_t Get16(std::string_view p, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[at]) | (static_cast<uint8_t>(p[at + 1]) << 8));
}

void PutHeader(std::string* out, MsgType type, std::size_t length) {
    out->push_back(static_cast<char>(type));
    Put16(out, length);
}

void PutCursor(std::string* out, const CursorState& c) {
    const uint8_t bytes[kCursorBytes] = {c.row0, c.col0, c.shapeStart, c.shapeEnd, c.bells};
    out->append(reinterpret_cast<const char*>(bytes), kCursorBytes);
}

bool GetCursor(std::string_view p, CursorState* c) {
    if (p.size() < kCursorBytes) return false;
    const auto b = [&](std::size_t i) { return static_cast<uint8_t>(p[i]); };
    *c = CursorState{b(0), b(1), b(2), b(3), b(4)};
    return true;
}

// Leaves out bells, which count events and are no lasting state: the same count twice in a row
// still means new bells, so AppendChanges tests them separately.
bool SamePlace(const CursorState& a, const CursorState& b) {
    return a.row0 == b.row0 && a.col0 == b.col0 && a.shapeStart == b.shapeStart && a.shapeEnd == b.shapeEnd;
}

bool SameCell(const uint8_t* a, const uint8_t* b, int cell) {
    return a[2 * cell] == b[2 * cell] && a[2 * cell + 1] == b[2 * cell + 1];
}

}  // namespace

void AppendDoorHello(std::string* out, uint8_t node) {
    PutHeader(out, MsgType::Hello, kDoorHelloBytes);
    out->append(kWireMagic);
    // ParseDoorHello reads these back by position, so the order here and there must stay the same.
    const uint8_t tail[4] = {kWireVersion, kCols, kRows, node};
    out->append(reinterpret_cast<const char*>(tail), sizeof tail);
}

void AppendViewerHello(std::string* out) {
    PutHeader(out, MsgType::Hello, kViewerHelloBytes);
    out->append(kWireMagic);
    out->push_back(static_cast<char>(kWireVersion));
}

void AppendScreen(std::string* out, const CursorState& cursor, const uint8_t* cells) {
    PutHeader(out, MsgType::Screen, kCursorBytes + kCellBytes);
    PutCursor(out, cursor);
    out->append(reinterpret_cast<const char*>(cells), kCellBytes);
}

bool AppendChanges(std::string* out, const CursorState& wasCursor, const CursorState& cursor, const uint8_t* was,
                   const uint8_t* now) {
    // Built apart from out, because the header in front needs the final length and the body may
    // still be dropped.
    std::string body;
    PutCursor(&body, cursor);
    bool anyCell = false;
    int cell = 0;
    while (cell < kCellCount) {
        if (SameCell(was, now, cell)) {
            ++cell;
            continue;
        }
        // A run from here to its last changed cell, across short gaps.
        const int first = cell;
        int last = cell;
        // Up to two unchanged cells are bridged, as their 4 bytes equal a new header. With cells
        // 10 and 13 changed, 13 - 10 is 3 and one run covers 10 to 13; with 10 and 14 the loop
        // stops and 14 starts its own run.
        for (int next = cell + 1; next < kCellCount && next - last <= kMergeGapCells + 1; ++next)
            if (!SameCell(was, now, next)) last = next;
        const int count = last - first + 1;
        Put16(&body, static_cast<std::size_t>(first));
        Put16(&body, static_cast<std::size_t>(count));
        body.append(reinterpret_cast<const char*>(now + 2 * first), static_cast<std::size_t>(count) * 2);
        anyCell = true;
        cell = last + 1;
    }
    // A lone bell or cursor move still goes out, as a body of 5 bytes without runs, which
    // ApplyChanges accepts.
    if (!anyCell && cursor.bells == 0 && SamePlace(wasCursor, cursor)) return false;
    // With all 2000 cells changed, the single run makes 5 + 4 + 4000 = 4009 bytes, more than the
    // 4005 of a Screen message.
    if (body.size() > kCursorBytes + kCellBytes) {
        AppendScreen(out, cursor, now);
        return true;
    }
    PutHeader(out, MsgType::Changes, body.size());
    out->append(body);
    return true;
}

void AppendKeys(std::string* out, const uint8_t* keys, std::size_t count) {
    while (count > 0) {
        // Whole keys only: an extended key's two bytes stay in one message.
        std::size_t n = 0;
        while (n < count) {
            const std::size_t size = keys[n] == 0 && n + 1 < count ? 2 : 1;
            // After 255 plain keys, an extended key would make 257, so it opens the next message.
            // A key is at most 2 bytes, so n is at least 1 here and the outer loop always
            // advances.
            if (n + size > kMaxKeyBytes) break;
            n += size;
        }
        PutHeader(out, MsgType::Keys, n);
        out->append(reinterpret_cast<const char*>(keys), n);
        keys += n;
        count -= n;
    }
}

bool HeaderAcceptable(Peer from, bool helloSeen, MsgType type, std::size_t length) {
    // Settled before the Hello rule below, which would refuse a Full because it comes in the
    // Hello's place.
    if (from == Peer::Door && type == MsgType::Full) return !helloSeen && length == 0;
    if ((type == MsgType::Hello) == helloSeen) return false;  // Hello first, and only once
    if (from == Peer::Door) {
        switch (type) {
            case MsgType::Hello: return length == kDoorHelloBytes;
            case MsgType::Screen: return length == kCursorBytes + kCellBytes;
            case MsgType::Changes: return length >= kCursorBytes && length <= kMaxChangesBytes;
            default: return false;
        }
    }
    switch (type) {
        case MsgType::Hello: return length == kViewerHelloBytes;
        case MsgType::Keys: return length >= 1 && length <= kMaxKeyBytes;
        default: return false;
    }
}

void AppendFull(std::string* out) { PutHeader(out, MsgType::Full, 0); }

bool ParseDoorHello(std::string_view p, uint8_t* version, uint8_t* node) {
    if (p.size() != kDoorHelloBytes || p.substr(0, kWireMagic.size()) != kWireMagic) return false;
    const std::size_t at = kWireMagic.size();
    *version = static_cast<uint8_t>(p[at]);
    // The version is already stored when the screen size does not match, so the outputs count only
    // when the result is true.
    if (static_cast<uint8_t>(p[at + 1]) != kCols || static_cast<uint8_t>(p[at + 2]) != kRows) return false;
    *node = static_cast<uint8_t>(p[at + 3]);
    return true;
}

bool ParseViewerHello(std::string_view p, uint8_t* version) {
    if (p.size() != kViewerHelloBytes || p.substr(0, kWireMagic.size()) != kWireMagic) return false;
    *version = static_cast<uint8_t>(p[kWireMagic.size()]);
    return true;
}

bool ApplyScreen(std::string_view p, CursorState* cursor, uint8_t* cells) {
    // The size is tested first, because GetCursor writes straight into the caller's cursor.
    if (p.size() != kCursorBytes + kCellBytes || !GetCursor(p, cursor)) return false;
    std::memcpy(cells, p.data() + kCursorBytes, kCellBytes);
    return true;
}

bool ApplyChanges(std::string_view p, CursorState* cursor, uint8_t* cells) {
    CursorState c;
    if (!GetCursor(p, &c)) return false;
    // Checked whole before any cell is taken, so a bad message changes nothing.
    std::size_t at = kCursorBytes;
    while (at < p.size()) {
        if (p.size() - at < kRunHeaderBytes) return false;
        const std::size_t first = Get16(p, at), count = Get16(p, at + 2);
        // The sum is taken in size_t, so two 16-bit values cannot wrap: first 1999 with count 1
        // passes, with count 2 it is refused.
        if (count == 0 || first + count > static_cast<std::size_t>(kCellCount)) return false;
        if (p.size() - at - kRunHeaderBytes < count * 2) return false;
        at += kRunHeaderBytes + count * 2;
    }
    at = kCursorBytes;
    // This pass has no checks of its own and must step through the runs exactly as the first one
    // did.
    while (at < p.size()) {
        const std::size_t first = Get16(p, at), count = Get16(p, at + 2);
        std::memcpy(cells + 2 * first, p.data() + at + kRunHeaderBytes, count * 2);
        at += kRunHeaderBytes + count * 2;
    }
    *cursor = c;
    return true;
}

bool KeysWellFormed(std::string_view p) {
    // The inner step skips the scan code, so a scan code of 0 is not taken for the start of
    // another key.
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == 0 && ++i == p.size()) return false;
    return true;
}

}  // namespace platform::seat
