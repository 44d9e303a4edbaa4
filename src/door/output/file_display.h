#pragma once
// Showing a text or ANSI screen file a page at a time, and the two prompts
// that stop the output: the pause ("Space to Resume", called up by a Ctrl-A
// in any colour text) and the More prompt after every page.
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

// What the pause and More prompts read the answer with: the key routine and
// the line input of the door's input part, which installs them before a
// session starts (InstallDoorInput). Without them a prompt does not wait: the
// pause goes on at once and the More prompt as on an empty answer.
struct PromptInput {
    char (*readKey)() = nullptr;
    String255 (*readLine)(uint8_t maxLength) = nullptr;
};
void SetPromptInput(const PromptInput& input);

// Shows the file with its colour codes; a file that does not exist shows
// nothing. nonStop suppresses the More prompt. From the tenth line of a page
// on, a waiting Ctrl-C (from the caller or the local keyboard) stops it.
// The file is opened for reading only, shared with everyone, so a read-only
// screen file shows like any other.
void DoorDisplayFile(std::string_view path, bool nonStop);

// Waits for Space or Enter (or a sysop chat or macro), then erases itself.
void DoorPause();

// Reads an answer of up to 2 characters: N stops the display, NS shows the
// rest of the file without prompts, anything else goes on for a page.
void DoorMorePrompt();

// Fills FileDisplay.AnswerWords with the words of the text, upper-cased (a-z
// only) when asked. Words past the 20th further one are dropped.
void SplitWords(std::string_view text, bool upperCase);
