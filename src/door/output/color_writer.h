#pragma once
// Writing to the caller and the local screen: plain texts, and texts with @X
// colour codes.
#include <string_view>

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
void DoorWriteColor(std::string_view text);
void DoorWriteColorLn(std::string_view text);
