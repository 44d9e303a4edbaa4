// The file display and its pause and More prompts.
#include "door/output/file_display.h"

#include "comm/port.h"
#include "core/control_chars.h"
#include "core/strings.h"
#include "door/output/color_writer.h"
#include "door/output/door_text.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "platform/screen/keyboard.h"

FileDisplayState FileDisplay;

namespace {

constexpr std::string_view kPauseText = "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ";
constexpr std::string_view kMoreText =
    "@X02(@X06Pause@X02)@X01...@X03More@X02(@X06Y@X02/@X06n@X02/@X06ns@X02)@X07? ";
constexpr uint8_t kAbortLookFrom = 10;  // lines into a page before Ctrl-C is looked for
constexpr uint8_t kMoreAnswerMax = 2;
// Read-only access, deny-none sharing: the display never writes.
constexpr uint8_t kReadSharedMode = 0x40;

// Apart from FileDisplay: installed once, not cleared by ResetFileDisplay.
PromptInput prompts;

bool IsSpace(char c) { return c == ' '; }

char PromptKey() { return prompts.readKey ? prompts.readKey() : kEnter; }
String255 PromptLine(uint8_t maxLength) { return prompts.readLine ? prompts.readLine(maxLength) : String255{}; }

// One character from the caller and one local key, the local key winning;
// none of the key routine's supervision. A space when neither is waiting.
char TakeWaitingKey() {
    char key = ' ';
    if (!Session.DoorInfo.LocalSession() && Session.Port != nullptr && PortInputWaiting(Session.Port))
        PortReadChar(Session.Port, key);
    if (platform::KeyPressed()) {
        key = static_cast<char>(platform::ReadKey());
        // An extended key is taken whole, so its scan code does not turn up
        // later as a key of its own.
        if (key == 0 && platform::KeyPressed()) platform::ReadKey();
    }
    return key;
}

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

void SetPromptInput(const PromptInput& input) { prompts = input; }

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
        if (Session.LineCount >= kAbortLookFrom && TakeWaitingKey() == kCtrlC) FileDisplay.StopDisplay = true;
        if (Session.LineCount >= PageLines() && !nonStop && !FileDisplay.NonStop)
            DoorMorePrompt();
        platform::CheckIo(DoorTextEof(file, &atEnd), "read", path);
    } while (!atEnd && !FileDisplay.StopDisplay);

    platform::CheckIo(DoorTextCloseFile(file), "close", path);
    PlaceCursor(Session.LocalX, Session.LocalY);
    ShowCursor();
}

void DoorPause() {
    Session.SysopInterrupt = false;
    DoorWriteColor(kPauseText);
    for (;;) {
        const char key = PromptKey();
        if (key == kEnter || key == ' ' || Session.SysopInterrupt) break;
    }
    DoorBackspace(Session.LastWriteLen);
    Session.LineCount = 0;
}

void DoorMorePrompt() {
    Session.SysopInterrupt = false;
    FileDisplay.StopDisplay = false;
    DoorWriteColor(kMoreText);
    const CountedString<10> answer(PromptLine(kMoreAnswerMax).View());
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
