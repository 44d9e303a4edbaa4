#pragma once
// The configure menu: the four logon styles with the stored choice
// highlighted; the digits 1 to 4 move the highlight in place, Enter keeps
// the choice, Esc leaves without saving.
#include <cstdint>
#include <string_view>

// choice is updated at every digit; saveRequested is true after Enter, false
// after Esc.
void ConfigureMenu(uint8_t& choice, bool& saveRequested);

// Redraws the three-character field of option row (1..4) with the colour
// text and puts the cursor back after the prompt.
void DrawChoiceField(uint8_t row, std::string_view fieldText);
