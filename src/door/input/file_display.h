#pragma once
// Showing a text or ANSI screen file a page at a time, with the More prompt
// after every page. Its lines are colour writes, so a Ctrl-A in one calls up
// the pause (door/input/color_write.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/counted_string.h"

constexpr std::size_t kDisplayBufferSize = 10000;
constexpr std::size_t kAnswerWordsMax = 20;

// What SplitWords found: the first word and up to 20 further ones.
struct AnswerWordTable {
    CountedString<100> First;
    uint8_t Count = 0;  // further words
    std::array<CountedString<100>, kAnswerWordsMax> Further;
};

struct FileDisplayState {
    bool StopDisplay = false;  // the More answer N or a Ctrl-C: end after this line
    bool NonStop = false;      // the More answer NS: no more prompts in this file
    AnswerWordTable AnswerWords;
    // The one text buffer of the file being shown: one file at a time.
    std::array<uint8_t, kDisplayBufferSize> DisplayBuffer{};
};
extern FileDisplayState FileDisplay;

// Tests: a fresh state.
void ResetFileDisplay();

// Shows the file with its colour codes; a file that does not exist shows
// nothing. nonStop suppresses the More prompt. From the tenth line of a page
// on, every line polls the key routine once: a Ctrl-C (from the caller or the
// local keyboard) stops the display, and the session's supervision (carrier,
// time, inactivity, the sysop's keys) runs as at a prompt, so the display
// does not return when the session ends.
// The file is opened for reading only, shared with everyone, so a read-only
// screen file shows like any other.
void DoorDisplayFile(std::string_view path, bool nonStop);

// Reads an answer of up to 2 characters: N stops the display, NS shows the
// rest of the file without prompts, anything else goes on for a page.
void DoorMorePrompt();

// Fills FileDisplay.AnswerWords with the words of the text, upper-cased (a-z
// only) when asked. Words past the 20th further one are dropped.
void SplitWords(std::string_view text, bool upperCase);
