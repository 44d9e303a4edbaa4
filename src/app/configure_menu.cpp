#include "app/configure_menu.h"

#include <string>

#include "core/control_chars.h"
#include "core/strings.h"
#include "door/input/color_write.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"

namespace {

constexpr std::string_view kOptions[] = {
    "@X07  (@X051@X07)@X03 Normal Logon",
    "  @X07(@X052@X07)@X03 Shortened Logon",
    "  @X07(@X053@X07)@X03 Quick Logon",
    "  @X07(@X054@X07)@X03 Ask Logon",
};
constexpr std::string_view kPrompt =
    "@X03Choose Logon: @X07(@X051@X03-@X054@X07)@X03,@X07 (@X05Enter@X07) @X03to save or "
    "@X07(@X05Esc@X07)@X03 to quit@X07>: ";
// From the column after the prompt to the choice fields and back.
constexpr int kToFieldColumn = 54, kBackToPrompt = 51;

std::string Move(int count, char direction) { return "\x1b[" + IntToStr(count) + direction; }

std::string Highlighted(std::string_view digit) { return "@X02>@X05" + std::string(digit) + "@X02<@X07"; }
std::string Plain(std::string_view digit) { return "@X07(@X05" + std::string(digit) + "@X07)"; }

// Only the four options have a field; a stored style outside 1..4 (never
// written by the door, but possible in an old or foreign file) highlights
// nothing rather than drawing over the rows above the menu.
bool HasField(uint8_t k) { return k >= 1 && k <= 4; }

// The key routine returns a caller's cursor key as ESC with its flag set:
// an arrow is no Esc, and the menu ignores it like every other key.
bool CursorKey() {
    return Navigation.KeyUp || Navigation.KeyDown || Navigation.KeyLeft || Navigation.KeyRight ||
           Navigation.KeyHome || Navigation.KeyEnd;
}

bool IsMenuKey(char key) {
    if (key == kEsc) return !CursorKey();
    return (key >= '1' && key <= '4') || key == kEnter;
}

}  // namespace

void DrawChoiceField(uint8_t row, std::string_view fieldText) {
    const int up = static_cast<uint8_t>(6 - row);
    DoorWrite(Move(kToFieldColumn, 'D') + Move(up, 'A'));
    DoorWriteColor(fieldText);
    DoorWrite(Move(up, 'B') + Move(kBackToPrompt, 'C'));
}

void ConfigureMenu(uint8_t& choice, bool& saveRequested) {
    DoorWriteLn("");
    for (std::string_view option : kOptions) DoorWriteColorLn(option);
    DoorWriteLn("");
    DoorWriteColor(kPrompt);

    uint8_t current = choice;
    std::string currentText = IntToStr(current);
    if (HasField(current)) DrawChoiceField(current, Highlighted(currentText));
    char key = 0;
    while (key != kEsc && key != kEnter) {
        do {
            key = DoorReadKey();
        } while (!IsMenuKey(key));
        if (key >= '1' && key <= '4') {
            const uint8_t next = static_cast<uint8_t>(key - '0');
            if (HasField(current)) DrawChoiceField(current, Plain(currentText));
            DrawChoiceField(next, Highlighted(std::string(1, key)));
            current = next;
            currentText = std::string(1, key);
            choice = next;
        }
    }
    saveRequested = key == kEnter;
    DoorWriteLn(saveRequested ? "Saving" : "Aborting");
}
