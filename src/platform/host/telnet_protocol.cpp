// The telnet decoder and the option answers of a caller's connection.
//
// The server echoes and runs without go-ahead, so a caller's client sends
// each key as it is typed and shows only what the door sends back. The
// client is asked for its terminal type (whether it shows UTF-8 or the PC's
// characters) and its window size (how long a page may be); everything else the
// caller offers is refused, and everything it asks for that is not in the
// table below is refused too. An answer is sent only when an option changes
// state, so two ends that disagree never talk each other into a loop.
#include "platform/host/telnet_protocol.h"

#include <cstring>

namespace platform {

using namespace telnet;

namespace {

// What the server does about one option.
struct OptionPolicy {
    uint8_t option;
    bool weWill;     // agree when the caller asks DO
    bool weDo;       // agree when the caller offers WILL
    bool offer;      // send WILL at connect
    bool ask;        // send DO at connect
};

constexpr OptionPolicy kOptions[] = {
    {.option = OPT_ECHO, .weWill = true, .weDo = false, .offer = true, .ask = false},
    {.option = OPT_SGA, .weWill = true, .weDo = true, .offer = true, .ask = true},
    {.option = OPT_TTYPE, .weWill = false, .weDo = true, .offer = false, .ask = true},
    {.option = OPT_NAWS, .weWill = false, .weDo = true, .offer = false, .ask = true},
};

constexpr OptionPolicy kRefused{.option = 0, .weWill = false, .weDo = false, .offer = false, .ask = false};

const OptionPolicy& PolicyOf(uint8_t option) {
    for (const OptionPolicy& p : kOptions) {
        if (p.option == option) return p;
    }
    return kRefused;
}

// What follows IAC: the state the next byte is read in. Commands that carry
// nothing (NOP, GA, DM, BRK, IP, AYT, EC, EL, AO, a stray SE) are taken out
// of the data and otherwise ignored.
struct CommandEntry {
    uint8_t command;
    TelnetProtocol::State next;
};

constexpr CommandEntry kCommands[] = {
    {.command = WILL, .next = TelnetProtocol::State::Will},
    {.command = WONT, .next = TelnetProtocol::State::Wont},
    {.command = DO, .next = TelnetProtocol::State::Do},
    {.command = DONT, .next = TelnetProtocol::State::Dont},
    {.command = SB, .next = TelnetProtocol::State::Sb},
};

TelnetProtocol::State NextAfterCommand(uint8_t command) {
    for (const CommandEntry& e : kCommands) {
        if (e.command == command) return e.next;
    }
    return TelnetProtocol::State::Data;
}

}  // namespace

TelnetProtocol::TelnetProtocol() {
    us_.fill(Side::No);
    him_.fill(Side::No);
}

bool TelnetProtocol::Unsettled() const {
    if (state_ != State::Data) return true;
    for (const OptionPolicy& p : kOptions)
        if (us_[p.option] == Side::WantYes || him_[p.option] == Side::WantYes) return true;
    return false;
}

void TelnetProtocol::Start() {
    for (const OptionPolicy& p : kOptions) {
        if (p.offer) Offer(p.option);
    }
    for (const OptionPolicy& p : kOptions) {
        if (p.ask) Ask(p.option);
    }
}

void TelnetProtocol::Offer(uint8_t option) {
    if (us_[option] == Side::No && Queue(WILL, option)) us_[option] = Side::WantYes;
}

void TelnetProtocol::Ask(uint8_t option) {
    if (him_[option] == Side::No && Queue(DO, option)) him_[option] = Side::WantYes;
}

std::size_t TelnetProtocol::Decode(const uint8_t* in, std::size_t n, uint8_t* out) {
    std::size_t produced = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t byte = in[i];
        switch (state_) {
        case State::CrSeen:
            state_ = State::Data;
            if (byte == 0 || byte == '\n') break;  // CR NUL and CR LF are one CR
            [[fallthrough]];
        case State::Data:
            if (byte == IAC) {
                state_ = State::Iac;
            } else {
                out[produced++] = byte;
                if (byte == '\r') state_ = State::CrSeen;
            }
            break;
        case State::Iac:
            if (byte == IAC) {
                out[produced++] = IAC;  // a doubled FF is one data byte
                state_ = State::Data;
            } else {
                Command(byte);
            }
            break;
        case State::Will:
        case State::Wont:
        case State::Do:
        case State::Dont:
            Request(state_, byte);
            state_ = State::Data;
            break;
        case State::Sb:
            if (byte == IAC) {  // no option: not a subnegotiation after all
                state_ = State::Iac;
                break;
            }
            sbOption_ = byte;
            sbLength_ = 0;
            sbTooLong_ = false;
            state_ = State::SbData;
            break;
        case State::SbData:
            if (byte == IAC) {
                state_ = State::SbIac;
            } else {
                SubnegotiationByte(byte);
            }
            break;
        case State::SbIac:
            if (byte == IAC) {
                SubnegotiationByte(IAC);
                state_ = State::SbData;
            } else if (byte == SE) {
                EndSubnegotiation();
                state_ = State::Data;
            } else {
                // A command inside a subnegotiation: the caller never finished
                // it. Drop what was collected and take the command as such.
                Command(byte);
            }
            break;
        }
    }
    return produced;
}

std::size_t TelnetProtocol::DecodeCommandsOnly(const uint8_t* in, std::size_t n) {
    std::size_t taken = 0;
    for (; taken < n; ++taken) {
        const uint8_t byte = in[taken];
        const bool data = (state_ == State::Data && byte != IAC) || (state_ == State::Iac && byte == IAC) ||
                          (state_ == State::CrSeen && byte != 0 && byte != '\n' && byte != IAC);
        if (data) break;
        uint8_t none = 0;
        Decode(&byte, 1, &none);
    }
    return taken;
}

void TelnetProtocol::Command(uint8_t byte) { state_ = NextAfterCommand(byte); }

void TelnetProtocol::Request(State verb, uint8_t option) {
    switch (verb) {
    case State::Do: OnDo(option); break;
    case State::Dont: OnDont(option); break;
    case State::Will: OnWill(option); break;
    case State::Wont: OnWont(option); break;
    default: break;
    }
}

void TelnetProtocol::OnDo(uint8_t option) {
    switch (us_[option]) {
    case Side::Yes: break;  // already in effect
    case Side::WantYes: us_[option] = Side::Yes; break;  // the answer to our offer
    case Side::No:
        if (PolicyOf(option).weWill) {
            if (Queue(WILL, option)) us_[option] = Side::Yes;
        } else {
            Queue(WONT, option);
        }
        break;
    }
}

void TelnetProtocol::OnDont(uint8_t option) {
    switch (us_[option]) {
    case Side::No: break;
    case Side::WantYes: us_[option] = Side::No; break;  // our offer refused
    case Side::Yes:
        if (Queue(WONT, option)) us_[option] = Side::No;
        break;
    }
}

void TelnetProtocol::OnWill(uint8_t option) {
    switch (him_[option]) {
    case Side::Yes: return;
    case Side::WantYes: him_[option] = Side::Yes; break;
    case Side::No:
        if (PolicyOf(option).weDo) {
            if (Queue(DO, option)) him_[option] = Side::Yes;
        } else {
            Queue(DONT, option);
        }
        break;
    }
    if (option == OPT_TTYPE && him_[option] == Side::Yes) AskTerminalType();
}

// IAC SB TERMINAL-TYPE SEND IAC SE, queued whole or not at all, once.
void TelnetProtocol::AskTerminalType() {
    constexpr uint8_t kSend[] = {IAC, SB, OPT_TTYPE, TTYPE_SEND, IAC, SE};
    if (terminalTypeAsked_ || answerCount_ + sizeof kSend > answers_.size()) return;
    std::memcpy(answers_.data() + answerCount_, kSend, sizeof kSend);
    answerCount_ += sizeof kSend;
    terminalTypeAsked_ = true;
}

void TelnetProtocol::AskTerminalTypeNow() { AskTerminalType(); }

bool TelnetProtocol::TerminalTypeSettled() const {
    return terminalTypeReported_ || him_[OPT_TTYPE] == Side::No;
}

void TelnetProtocol::OnWont(uint8_t option) {
    switch (him_[option]) {
    case Side::No: break;
    case Side::WantYes: him_[option] = Side::No; break;
    case Side::Yes:
        if (Queue(DONT, option)) him_[option] = Side::No;
        break;
    }
}

void TelnetProtocol::SubnegotiationByte(uint8_t byte) {
    if (sbLength_ < sb_.size()) {
        sb_[sbLength_++] = byte;
    } else {
        sbTooLong_ = true;
    }
}

void TelnetProtocol::EndSubnegotiation() {
    if (sbTooLong_) {
        ++droppedSubnegotiations_;
        return;
    }
    // A window size counts only from a caller that agreed to send it.
    if (sbOption_ == OPT_NAWS && him_[OPT_NAWS] == Side::Yes && sbLength_ == 4) {
        windowWidth_ = static_cast<uint16_t>(sb_[0] << 8 | sb_[1]);
        windowHeight_ = static_cast<uint16_t>(sb_[2] << 8 | sb_[3]);
    }
    // The first answer counts; a client that cycles through its names on
    // further requests is not asked again.
    // An answer counts once it was asked for, from a client that has not
    // refused (one the BBS negotiated with may never say WILL again).
    if (sbOption_ == OPT_TTYPE && terminalTypeAsked_ && him_[OPT_TTYPE] != Side::No && sbLength_ >= 1 &&
        sb_[0] == TTYPE_IS && !terminalTypeReported_) {
        terminalTypeReported_ = true;
        for (std::size_t i = 1; i < sbLength_ && terminalTypeLength_ < terminalType_.size(); ++i) {
            if (sb_[i] > ' ' && sb_[i] < 0x7F) terminalType_[terminalTypeLength_++] = static_cast<char>(sb_[i]);
        }
    }
}

// A full queue means the caller floods us with requests and reads nothing;
// the request is left unanswered and its option keeps its state, so asking
// again once the queue has drained gets the answer.
bool TelnetProtocol::Queue(uint8_t verb, uint8_t option) {
    if (answerCount_ + 3 > answers_.size()) return false;
    answers_[answerCount_++] = IAC;
    answers_[answerCount_++] = verb;
    answers_[answerCount_++] = option;
    return true;
}

bool TelnetProtocol::QueueCommand(uint8_t command) {
    if (answerCount_ + 2 > answers_.size()) return false;
    answers_[answerCount_++] = IAC;
    answers_[answerCount_++] = command;
    return true;
}

void TelnetProtocol::ConsumeAnswers(std::size_t n) {
    if (n >= answerCount_) {
        answerCount_ = 0;
        return;
    }
    std::memmove(answers_.data(), answers_.data() + n, answerCount_ - n);
    answerCount_ -= n;
}

std::size_t TelnetProtocol::Encode(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t outRoom,
                                   std::size_t* written) {
    std::size_t taken = 0, put = 0;
    while (taken < n) {
        const std::size_t need = in[taken] == IAC ? 2 : 1;
        if (put + need > outRoom) break;
        out[put++] = in[taken];
        if (need == 2) out[put++] = IAC;
        ++taken;
    }
    *written = put;
    return taken;
}

}  // namespace platform
