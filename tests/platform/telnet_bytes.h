#pragma once
// Byte strings for the telnet tests: commands written as numbers, and what
// the door offers a caller at connect.
#include <initializer_list>
#include <string>

#include "platform/host/telnet_protocol.h"

namespace platform::telnet_test {

inline std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

inline const std::string kOffers = B({telnet::IAC, telnet::WILL, telnet::OPT_ECHO, telnet::IAC, telnet::WILL,
                                      telnet::OPT_SGA, telnet::IAC, telnet::DO, telnet::OPT_SGA, telnet::IAC,
                                      telnet::DO, telnet::OPT_TTYPE, telnet::IAC, telnet::DO, telnet::OPT_NAWS});
// What the door sends a client that agrees to tell its terminal type.
inline const std::string kAskTerminalType =
    B({telnet::IAC, telnet::SB, telnet::OPT_TTYPE, telnet::TTYPE_SEND, telnet::IAC, telnet::SE});

}  // namespace platform::telnet_test
