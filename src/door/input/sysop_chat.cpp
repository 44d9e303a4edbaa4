// Sysop chat: both sides type into one line buffer with word wrap; the
// typist's colour switches when the other side types.
#include "door/input/sysop_chat.h"

#include <string_view>

#include "core/control_chars.h"
#include "core/strings.h"
#include "door/input/color_write.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"
#include "door/session/session_state.h"
#include "door/session/status_line.h"
#include "platform/bios/ticks.h"

namespace {

constexpr std::size_t kWrapLength = 80;  // a line this long runs into column 80
constexpr std::size_t kTabStop = 8;
constexpr std::size_t kTabLimit = 79;  // a TAB fills the line to 80 at most

constexpr std::string_view kGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
constexpr std::string_view kSysopEnded = "\r\n\nEnding Chat.\r\n";
constexpr std::string_view kExitEnded = "\r\n\n@X07Ending Chat.\r\n";
constexpr std::string_view kSysopColour = "@X02";
constexpr std::string_view kCallerColour = "@X05";

bool AnsiMode() { return AnsiTerminal(); }

// Whose text is shown last: the colour switches only when the other side
// types.
void FollowTypist(bool& sysopShownLast) {
    if (Session.LastKeyLocal == sysopShownLast) return;
    sysopShownLast = Session.LastKeyLocal;
    if (AnsiMode()) DoorWriteColor(sysopShownLast ? kSysopColour : kCallerColour);
}

void ChatKey(String255& line, char key) {
    const std::size_t length = line.Length();
    if (key == kBackspace) {
        DoorBackspace(1);  // even on an empty line
        if (length > 0) line.SetLength(length - 1);
    } else if (key == kTab) {
        if (length >= kTabLimit) return;
        const std::size_t n = (length / kTabStop + 1) * kTabStop - length;
        for (std::size_t i = 0; i < n; ++i) {
            DoorWrite(" ");
            line.Append(' ');
        }
    } else if (key == kEnter) {
        DoorWriteLn("");
        if (UpperCase(line.View()) == "EXIT") {
            ChatActive = false;
            DoorWriteColor(kExitEnded);
        }
        line.SetLength(0);
    } else if (key == kCtrlX) {
        DoorBackspace(static_cast<uint8_t>(length));
        line.SetLength(0);
    } else if (static_cast<uint8_t>(key) >= 32) {
        line.Append(key);
        if (!ChatWrap(line)) {
            DoorWrite(std::string_view(&key, 1));
        } else {
            String255 rest("\r\n");
            rest.Append(line.View());
            DoorWrite(rest.View());
        }
    }
}

}  // namespace

void SysopChat() {
    if (!ChatActive) {
        DoorWriteColor(kSysopEnded);
        return;
    }
    DoorWriteColor(kGreeting);
    Session.DoorInfo.SetSysopChatted(true);
    Session.DoorInfo.SetChatRequested(false);
    if (!Session.DoorInfo.UserName().empty() && Session.DoorInfo.StatusLineOn()) UpdateStatusLine(StatusAll);
    bool sysopShownLast = true;
    if (AnsiMode()) DoorWriteColor(kSysopColour);
    String255 line;
    while (ChatActive) {
        // Chat never runs into the inactivity limit.
        Session.LastKeyTick = platform::BiosDayTicks();
        const char key = DoorReadKey();
        FollowTypist(sysopShownLast);
        ChatKey(line, key);
    }
}

bool ChatWrap(String255& line) {
    const std::size_t n = line.Length();
    if (n < kWrapLength) return false;
    const std::string_view text = line.View();
    const std::size_t space = text.rfind(' ');
    if (text.back() == ' ' || space == std::string_view::npos) {
        line.SetLength(0);
        return false;
    }
    // Positions count from 1: the last space stands at i, the word after it
    // is n - i characters long with the new one, which is not shown yet.
    const std::size_t i = space + 1;
    for (std::size_t k = 0; k < n - i; ++k) DoorWrite("\b \b");
    line = String255(text.substr(i));
    return true;
}
