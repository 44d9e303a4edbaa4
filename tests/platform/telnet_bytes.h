#pragma once
// Byte strings for the telnet tests: commands written as numbers, and what
// the door offers a caller at connect.
#include <initializer_list>
#include <string>

#include "platform/lines/telnet_protocol.h"

namespace platform::telnet_test {

inline std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

inline const std::string kOffers = B({telnet::IAC, telnet::WILL, telnet::OPT_ECHO, telnet::IAC, telnet::WILL,
                                      telnet::OPT_SGA, telnet::IAC, telnet::DO, telnet::OPT_SGA});

}  // namespace platform::telnet_test
