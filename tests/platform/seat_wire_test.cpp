// The seat wire: screens carried as changes, split reads, and what each side
// refuses from the other.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/seat/seat_wire.h"
#include "support/case_name.h"

namespace {

using namespace platform::seat;
using Cells = std::array<uint8_t, kCellBytes>;

// Each cell takes two bytes, the character and then its attribute, so the loop steps by two and
// fills every cell with a space in attribute 0x07.
Cells Blank() {
    Cells c;
    for (std::size_t i = 0; i < c.size(); i += 2) {
        c[i] = ' ';
        c[i + 1] = 0x07;
    }
    return c;
}

// Rows and columns count from zero. With 80 columns, row 3, column 7 is cell 247, so the character
// goes to byte 494 and the attribute to byte 495. Nothing checks the range, so callers must stay
// on the screen.
void Put(Cells& c, int row0, int col0, uint8_t ch, uint8_t attr) {
    const auto at = static_cast<std::size_t>(2 * (row0 * kCols + col0));
    c[at] = ch;
    c[at + 1] = attr;
}

// One way a screen or cursor can differ from the starting state. The lambdas in the table capture
// nothing, which lets them convert to this plain function pointer.
struct Edit {
    const char* name;
    void (*apply)(Cells&, CursorState&);
};

// The edits cover a change in the attribute byte alone, the very last cell, changed cells with two
// unchanged ones between them, and cursor changes that touch no cell. In whole_screen the
// character and attribute run at different rates and wrap as bytes: cell 300 gets character 44 and
// attribute 85.
const Edit kEdits[] = {
    {"one_cell", [](Cells& c, CursorState&) { Put(c, 3, 7, 'x', 0x1E); }},
    {"attribute_only", [](Cells& c, CursorState&) { Put(c, 0, 0, ' ', 0x8C); }},
    {"last_cell", [](Cells& c, CursorState&) { Put(c, kRows - 1, kCols - 1, 0xDB, 0x4F); }},
    {"status_row", [](Cells& c, CursorState&) { for (int col = 0; col < kCols; ++col) Put(c, 0, col, static_cast<uint8_t>('A' + col % 26), 0x1F); }},
    {"cells_with_small_gaps", [](Cells& c, CursorState&) { for (int col = 0; col < kCols; col += 3) Put(c, 5, col, '#', 0x0A); }},
    {"cells_far_apart", [](Cells& c, CursorState&) { Put(c, 1, 1, 'a', 7); Put(c, 12, 40, 'b', 7); Put(c, 24, 79, 'c', 7); }},
    {"whole_screen", [](Cells& c, CursorState&) { for (std::size_t i = 0; i < c.size(); i += 2) { c[i] = static_cast<uint8_t>(i / 2); c[i + 1] = static_cast<uint8_t>(i / 7); } }},
    {"cursor_only", [](Cells&, CursorState& k) { k.row0 = 20; k.col0 = 33; }},
    {"cursor_hidden", [](Cells&, CursorState& k) { k.shapeStart = 0x20; }},
    {"bell_only", [](Cells&, CursorState& k) { k.bells = 2; }},
};

class ChangesTest : public ::testing::TestWithParam<Edit> {};

TEST_P(ChangesTest, CarryTheNewScreen) {
    const Cells was = Blank();
    Cells now = was;
    const CursorState wasCursor{2, 0, 6, 7, 0};
    CursorState cursor = wasCursor;
    GetParam().apply(now, cursor);

    std::string wire;
    ASSERT_TRUE(AppendChanges(&wire, wasCursor, cursor, was.data(), now.data()));
    // This bound is the size of one full Screen message, so describing the changes must not cost
    // more than sending everything.
    ASSERT_LE(wire.size(), kHeaderBytes + kCursorBytes + kCellBytes) << "never more than the whole screen";
    // The receiving side starts from the old screen and cursor, since a Changes message is applied
    // on top of what is already there.
    Cells seen = was;
    CursorState seenCursor = wasCursor;
    MessageReader r;
    // The wire here holds no hello, so the reader is told that one has already passed.
    r.helloSeen = true;
    int messages = 0;
    ASSERT_TRUE(FeedMessages(r, Peer::Door, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                             [&](MsgType type, std::string_view p) {
                                 ++messages;
                                 // Either message form is accepted, as long as the result matches
                                 // the new screen.
                                 return type == MsgType::Screen ? ApplyScreen(p, &seenCursor, seen.data())
                                                                : ApplyChanges(p, &seenCursor, seen.data());
                             }));
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(seen, now);
    EXPECT_EQ(seenCursor.row0, cursor.row0);
    EXPECT_EQ(seenCursor.col0, cursor.col0);
    EXPECT_EQ(seenCursor.shapeStart, cursor.shapeStart);
    EXPECT_EQ(seenCursor.bells, cursor.bells);
}

INSTANTIATE_TEST_SUITE_P(Edits, ChangesTest, ::testing::ValuesIn(kEdits),
                         support::CaseName());

// A plain TEST can share the suite name, because the parameterized tests are registered under the
// Edits prefix.
TEST(ChangesTest, NothingChangedSendsNothing) {
    const Cells same = Blank();
    const CursorState cursor{4, 4, 6, 7, 0};
    std::string wire;
    EXPECT_FALSE(AppendChanges(&wire, cursor, cursor, same.data(), same.data()));
    EXPECT_TRUE(wire.empty());
}

// The door's whole stream, fed in two pieces cut at every offset: the same
// screen comes out.
TEST(MessageReaderTest, SplitReadsGiveTheSameMessages) {
    Cells screen = Blank(), changed = Blank();
    Put(changed, 10, 10, 'Z', 0x2F);
    const CursorState c{1, 2, 6, 7, 0};
    std::string wire;
    AppendDoorHello(&wire, 7);
    AppendScreen(&wire, c, screen.data());
    AppendChanges(&wire, c, c, screen.data(), changed.data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
    // Both ends are included, so at cut 0 the first feed is empty and at the last cut the second
    // one is; an empty feed must succeed too. Each cut gets a fresh reader, while the two feeds
    // share it, so a partly read message has to survive between them.
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        MessageReader r;
        // Zeros rather than blanks: the Screen message must fill in every cell before the single
        // changed one is applied.
        Cells seen{};
        CursorState cursor;
        std::vector<MsgType> types;
        auto take = [&](MsgType t, std::string_view p) {
            types.push_back(t);
            if (t == MsgType::Hello) {
                uint8_t version = 0, node = 0;
                return ParseDoorHello(p, &version, &node) && version == kWireVersion && node == 7;
            }
            return t == MsgType::Screen ? ApplyScreen(p, &cursor, seen.data()) : ApplyChanges(p, &cursor, seen.data());
        };
        ASSERT_TRUE(FeedMessages(r, Peer::Door, bytes, cut, take)) << "cut at " << cut;
        ASSERT_TRUE(FeedMessages(r, Peer::Door, bytes + cut, wire.size() - cut, take)) << "cut at " << cut;
        ASSERT_EQ(types, (std::vector<MsgType>{MsgType::Hello, MsgType::Screen, MsgType::Changes})) << "cut at " << cut;
        ASSERT_EQ(seen, changed) << "cut at " << cut;
    }
}

TEST(KeysTest, LongRunsOfExtendedKeysStayWhole) {
    std::vector<uint8_t> keys;
    // Each round adds a plain key and a two-byte extended key, 600 bytes in all. The three-byte
    // pattern makes careless splitting show: a cut after 257 bytes would part a 0 from its 0x3B.
    for (int i = 0; i < 200; ++i) {
        keys.push_back('a');
        keys.push_back(0);
        keys.push_back(0x3B);
    }
    std::string wire;
    AppendKeys(&wire, keys.data(), keys.size());
    MessageReader r;
    r.helloSeen = true;
    std::vector<uint8_t> got;
    ASSERT_TRUE(FeedMessages(r, Peer::Viewer, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                             [&](MsgType t, std::string_view p) {
                                 // Each message is checked by itself. Comparing only the joined
                                 // bytes would miss a pair split over two messages, since joining
                                 // them would mend it.
                                 if (t != MsgType::Keys || !KeysWellFormed(p)) return false;
                                 got.insert(got.end(), p.begin(), p.end());
                                 return true;
                             }));
    EXPECT_EQ(got, keys);
}

// What the door refuses from a viewer: each of these ends the connection.
struct Refused {
    const char* name;
    std::string bytes;
    // Whether a valid viewer hello goes first, so that the refusal is not merely for a missing
    // one.
    bool afterHello;
};

// Builds a raw message without the library's own writers, so that malformed ones can be made:
// type, payload size in two bytes with the low one first, then payload. Msg('K', "a") gives 'K',
// 1, 0, 'a'. A size above 65535 would not fit.
std::string Msg(char type, std::string payload) {
    std::string m(1, type);
    m.push_back(static_cast<char>(payload.size() & 0xFF));
    m.push_back(static_cast<char>(payload.size() >> 8));
    return m + payload;
}

std::string ViewerHello() {
    std::string h;
    AppendViewerHello(&h);
    return h;
}

// The cut extended key needs its explicit length of 2 to keep the zero byte. Read as a message,
// the HTTP request has type 'G' and a length of 21573 from "ET", far more than the 18 bytes given,
// so it must be refused without waiting for the whole payload.
const Refused kRefused[] = {
    {"keys_before_hello", Msg('K', "a"), false},
    {"wrong_magic", Msg('H', std::string("PELZO-SEET") + '\x01'), false},
    {"hello_twice", ViewerHello(), true},
    {"unknown_type", Msg('Q', "x"), true},
    {"a_screen_from_the_viewer", Msg('S', std::string(kCursorBytes + kCellBytes, ' ')), true},
    {"empty_keys", Msg('K', ""), true},
    {"keys_too_long", Msg('K', std::string(kMaxKeyBytes + 1, 'a')), true},
    {"extended_key_cut", Msg('K', std::string("a\0", 2)), true},
    {"http_request", "GET / HTTP/1.0\r\n\r\n", false},
};

class RefusedTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedTest, EndsTheViewer) {
    MessageReader r;
    std::string wire = (GetParam().afterHello ? ViewerHello() : "") + GetParam().bytes;
    bool accepted = FeedMessages(r, Peer::Viewer, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                                 [](MsgType t, std::string_view p) {
                                     uint8_t version = 0;
                                     if (t == MsgType::Hello) return ParseViewerHello(p, &version);
                                     // Anything but a hello is judged as keys, whatever its type,
                                     // so an unknown type with a harmless payload has to be
                                     // refused before it gets here.
                                     return KeysWellFormed(p);
                                 });
    EXPECT_FALSE(accepted);
    // And it stays refused.
    const uint8_t more[] = {'K', 1, 0, 'a'};
    // The message is well formed and the callback accepts everything, so the refusal can come only
    // from the state the reader kept.
    EXPECT_FALSE(FeedMessages(r, Peer::Viewer, more, sizeof more, [](MsgType, std::string_view) { return true; }));
}

INSTANTIATE_TEST_SUITE_P(Viewer, RefusedTest, ::testing::ValuesIn(kRefused),
                         support::CaseName());

TEST(ChangesTest, RunsOutsideTheScreenAreRefused) {
    std::string payload(kCursorBytes, '\0');
    // First cell 1999, two cells: past the end.
    payload += std::string("\xCF\x07\x02\x00", 4) + "ab" + "cd";
    Cells cells = Blank();
    // Cell 1999 itself is on the screen and only the second cell is not, so copying before
    // checking the whole run would show up as a difference from this copy.
    const Cells before = cells;
    CursorState c;
    EXPECT_FALSE(ApplyChanges(payload, &c, cells.data()));
    EXPECT_EQ(cells, before) << "a bad message changes nothing";
}

}  // namespace
