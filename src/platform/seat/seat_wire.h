#pragma once
// The sysop's seat wire: how a running door shows its local screen to an
// attach program and takes its keys, over a Unix-domain stream socket.
//
// Every message is a type byte, a 16-bit little-endian payload length and
// the payload. The door speaks first (Hello; or Full, when every seat is
// taken, and hangs up), the viewer answers with its own Hello; the door then sends the whole screen once and after that only the
// cells that changed. The viewer sends the sysop's keys as PC keys. A side
// that reads a type it does not know, a length out of bounds or a first
// message that is not Hello treats the peer as broken and hangs up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::seat {

constexpr uint8_t kWireVersion = 1;
constexpr std::string_view kWireMagic = "PELZO-SEAT";

enum class MsgType : uint8_t {
    Hello = 'H',    // both ways: magic, version (door: also columns, rows, node)
    Screen = 'S',   // door: cursor, bells, then every cell
    Changes = 'C',  // door: cursor, bells, then runs of changed cells
    Keys = 'K',     // viewer: PC key bytes, an extended key as 0 and its scan code
    Full = 'F',     // door, instead of its Hello: every seat is taken (no payload)
};

// Viewers a door serves at once.
constexpr int kMaxSeats = 8;

constexpr std::size_t kHeaderBytes = 3;
constexpr int kCols = 80, kRows = 25;
constexpr int kCellCount = kCols * kRows;
constexpr std::size_t kCellBytes = kCellCount * 2;
// Keys in one message, at most: more than any terminal sends at once.
constexpr std::size_t kMaxKeyBytes = 256;

// What a screen message carries besides cells.
struct CursorState {
    uint8_t row0 = 0, col0 = 0;  // 0-based position
    uint8_t shapeStart = 0, shapeEnd = 0;  // scan lines, as the video BIOS keeps them
    uint8_t bells = 0;  // bells sounded since the last screen message
};
constexpr std::size_t kCursorBytes = 5;

// --- Building messages (appended to out) -------------------------------------

void AppendDoorHello(std::string* out, uint8_t node);
void AppendViewerHello(std::string* out);
void AppendScreen(std::string* out, const CursorState& cursor, const uint8_t* cells);
// The cells of now that differ from was, as runs (close runs merged), or the
// whole screen when that is shorter. Returns false, appending nothing, when
// neither a cell nor the cursor changed and no bell sounded.
bool AppendChanges(std::string* out, const CursorState& wasCursor, const CursorState& cursor, const uint8_t* was,
                   const uint8_t* now);
void AppendKeys(std::string* out, const uint8_t* keys, std::size_t count);
void AppendFull(std::string* out);

// --- Reading messages ---------------------------------------------------------

// Splits a byte stream into whole messages; split reads are fine.
struct MessageReader {
    enum class State { Header, Payload, Broken };
    State state = State::Header;
    uint8_t header[kHeaderBytes] = {};
    std::size_t headerHave = 0;
    MsgType type = MsgType::Hello;
    std::string payload;
    std::size_t payloadWant = 0;
    bool helloSeen = false;
};

// What one side accepts from the other.
enum class Peer { Door, Viewer };

// Feeds bytes; calls onMessage(type, payload) for every whole message. Returns
// false (and stays broken) at the first message this side does not accept.
template <typename Fn>
bool FeedMessages(MessageReader& r, Peer from, const uint8_t* data, std::size_t size, Fn&& onMessage);

// The payload checks, shared by the template above.
bool HeaderAcceptable(Peer from, bool helloSeen, MsgType type, std::size_t length);
// A door's Hello: node and version; false when it is not one.
bool ParseDoorHello(std::string_view payload, uint8_t* version, uint8_t* node);
bool ParseViewerHello(std::string_view payload, uint8_t* version);
// Screen and Changes applied to a cell image; false when the payload is malformed.
bool ApplyScreen(std::string_view payload, CursorState* cursor, uint8_t* cells);
bool ApplyChanges(std::string_view payload, CursorState* cursor, uint8_t* cells);
// Keys: false when an extended key's scan code is missing.
bool KeysWellFormed(std::string_view payload);

template <typename Fn>
bool FeedMessages(MessageReader& r, Peer from, const uint8_t* data, std::size_t size, Fn&& onMessage) {
    std::size_t i = 0;
    while (i < size) {
        switch (r.state) {
            case MessageReader::State::Broken:
                return false;
            case MessageReader::State::Header: {
                r.header[r.headerHave++] = data[i++];
                if (r.headerHave < kHeaderBytes) break;
                r.headerHave = 0;
                r.type = static_cast<MsgType>(r.header[0]);
                r.payloadWant = static_cast<std::size_t>(r.header[1] | (r.header[2] << 8));
                if (!HeaderAcceptable(from, r.helloSeen, r.type, r.payloadWant)) {
                    r.state = MessageReader::State::Broken;
                    return false;
                }
                r.payload.clear();
                r.state = MessageReader::State::Payload;
                break;
            }
            case MessageReader::State::Payload: {
                const std::size_t take = std::min(r.payloadWant - r.payload.size(), size - i);
                r.payload.append(reinterpret_cast<const char*>(data + i), take);
                i += take;
                break;
            }
        }
        if (r.state == MessageReader::State::Payload && r.payload.size() == r.payloadWant) {
            r.state = MessageReader::State::Header;
            r.helloSeen = true;
            if (!onMessage(r.type, std::string_view(r.payload))) {
                r.state = MessageReader::State::Broken;
                return false;
            }
        }
    }
    return r.state != MessageReader::State::Broken;
}

}  // namespace platform::seat
