// The file display and its More prompt.
#include "door/input/file_display.h"

#include "comm/port.h"
#include "core/control_chars.h"
#include "core/strings.h"
#include "door/input/color_write.h"
#include "door/input/key_input.h"
#include "door/input/line_input.h"
#include "door/output/color_writer.h"
#include "door/output/door_text.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/pc/machine.h"

FileDisplayState FileDisplay;

namespace {

constexpr std::string_view kMoreText =
    "@X02(@X06Pause@X02)@X01...@X03More@X02(@X06Y@X02/@X06n@X02/@X06ns@X02)@X07? ";
constexpr uint8_t kAbortLookFrom = 10;  // lines into a page before Ctrl-C is looked for
constexpr uint8_t kMoreAnswerMax = 2;
// Read-only access, deny-none sharing: the display never writes.
constexpr uint8_t kReadSharedMode = 0x40;

bool IsSpace(char c) { return c == ' '; }

// Lines per page: the caller's ScreenLines, and where the caller's client
// has said how tall its window is, no more than fit above the More prompt
// (else the first lines of a page scroll away before the caller reads them).
uint8_t PageLines() {
    uint8_t lines = Session.DoorInfo.ScreenLines();
    uint16_t cols = 0, rows = 0;
    if (Session.DoorInfo.LocalSession() || Session.Port == nullptr ||
        !platform::CardLineWindow(Session.Port->BaseAddress, &cols, &rows))
        return lines;
    const uint16_t fit = rows - 1;
    return fit < lines ? static_cast<uint8_t>(fit) : lines;
}

}  // namespace

void ResetFileDisplay() { FileDisplay = FileDisplayState{}; }

void DoorDisplayFile(std::string_view path, bool nonStop) {
    if (!FileExists(path)) return;
    HideCursor();
    if (Session.DoorInfo.StatusLineOn() && Session.LocalY < 3) Session.LocalY = 3;

    DoorTextFile file;
    AssignDoorText(file, path);
    FileDisplay.DisplayBuffer.fill(0);
    SetDoorTextBuffer(file, FileDisplay.DisplayBuffer.data(), static_cast<uint16_t>(kDisplayBufferSize));
    const uint8_t mode = platform::FileMode();
    platform::SetFileMode(kReadSharedMode);
    int rc = DoorTextReset(file);
    platform::SetFileMode(mode);
    platform::CheckIo(rc, "open", path);

    FileDisplay.StopDisplay = false;
    FileDisplay.NonStop = false;
    Session.LineCount = 0;
    bool atEnd = false;
    do {
        String255 line;
        platform::CheckIo(DoorTextReadLn(file, &line), "read", path);
        DoorWriteColorLn(line.View());
        ++Session.LineCount;
        // The look is one poll of the key routine, so the session's
        // supervision runs between the prompts too; any key but Ctrl-C that
        // it takes is dropped.
        if (Session.LineCount >= kAbortLookFrom && DoorPollKey() == kCtrlC) FileDisplay.StopDisplay = true;
        if (Session.LineCount >= PageLines() && !nonStop && !FileDisplay.NonStop)
            DoorMorePrompt();
        platform::CheckIo(DoorTextEof(file, &atEnd), "read", path);
    } while (!atEnd && !FileDisplay.StopDisplay);

    platform::CheckIo(DoorTextCloseFile(file), "close", path);
    PlaceCursor(Session.LocalX, Session.LocalY);
    ShowCursor();
}

void DoorMorePrompt() {
    Session.SysopInterrupt = false;
    FileDisplay.StopDisplay = false;
    DoorWriteColor(kMoreText);
    const CountedString<10> answer(DoorReadLine(kMoreAnswerMax).View());
    SplitWords(answer.View(), true);
    const std::string_view first = FileDisplay.AnswerWords.First.View();
    if (first == "N") FileDisplay.StopDisplay = true;
    if (first == "NS") FileDisplay.NonStop = true;
    DoorBackspace(static_cast<uint8_t>(answer.Length() + Session.LastWriteLen));
    Session.LineCount = 0;
}

void SplitWords(std::string_view text, bool upperCase) {
    AnswerWordTable& words = FileDisplay.AnswerWords;
    words = AnswerWordTable{};
    std::size_t p = 0;
    auto nextWord = [&]() {
        while (p < text.size() && IsSpace(text[p])) ++p;
        const std::size_t start = p;
        while (p < text.size() && !IsSpace(text[p])) ++p;
        const std::string_view word = text.substr(start, p - start);
        return upperCase ? CountedString<100>(UpperCase(word)) : CountedString<100>(word);
    };
    if (text.empty()) return;
    words.First = nextWord();
    for (;;) {
        while (p < text.size() && IsSpace(text[p])) ++p;
        if (p >= text.size()) break;
        CountedString<100> word = nextWord();
        if (words.Count < kAnswerWordsMax) words.Further[words.Count++] = word;
    }
}
