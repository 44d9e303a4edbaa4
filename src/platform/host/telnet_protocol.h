#pragma once
// The telnet protocol of a caller's connection, without the socket: received
// bytes go in, the caller's data comes out with commands and subnegotiations
// taken away, and the answers to the caller's option requests queue up to be
// sent. The decoder keeps its state between calls, so a command split across
// two reads is still recognised.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

namespace telnet {

// Command bytes.
inline constexpr uint8_t SE = 240;
inline constexpr uint8_t NOP = 241;
inline constexpr uint8_t DM = 242;
inline constexpr uint8_t BRK = 243;
inline constexpr uint8_t IP = 244;
inline constexpr uint8_t AO = 245;
inline constexpr uint8_t AYT = 246;
inline constexpr uint8_t EC = 247;
inline constexpr uint8_t EL = 248;
inline constexpr uint8_t GA = 249;
inline constexpr uint8_t SB = 250;
inline constexpr uint8_t WILL = 251;
inline constexpr uint8_t WONT = 252;
inline constexpr uint8_t DO = 253;
inline constexpr uint8_t DONT = 254;
inline constexpr uint8_t IAC = 255;

// Options.
inline constexpr uint8_t OPT_BINARY = 0;
inline constexpr uint8_t OPT_ECHO = 1;
inline constexpr uint8_t OPT_SGA = 3;
inline constexpr uint8_t OPT_STATUS = 5;
inline constexpr uint8_t OPT_TTYPE = 24;
inline constexpr uint8_t OPT_NAWS = 31;
inline constexpr uint8_t OPT_LINEMODE = 34;

// The longest subnegotiation kept; a longer one is dropped whole.
inline constexpr std::size_t kMaxSubnegotiation = 512;
// Answers waiting to be sent; beyond this a flood of requests goes unanswered.
inline constexpr std::size_t kMaxAnswers = 384;
// The longest terminal type kept (RFC 1091 allows 40 characters).
inline constexpr std::size_t kMaxTerminalType = 40;
// Terminal-type subnegotiation codes.
inline constexpr uint8_t TTYPE_IS = 0;
inline constexpr uint8_t TTYPE_SEND = 1;

}  // namespace telnet

class TelnetProtocol {
public:
    enum class State : uint8_t {
        Data,     // plain data
        CrSeen,   // a CR was delivered: a NUL or LF right after it belongs to it
        Iac,      // IAC seen: a command byte follows
        Will,     // IAC WILL: the option follows
        Wont,
        Do,
        Dont,
        Sb,       // IAC SB: the option of the subnegotiation follows
        SbData,   // inside a subnegotiation
        SbIac,    // IAC inside a subnegotiation: SE ends it, IAC is a data FF
    };

    // Where one side of an option stands (RFC 1143, simple form: the server
    // never asks to turn an option off, so it needs no WantNo).
    enum class Side : uint8_t { No, Yes, WantYes };

    TelnetProtocol();

    // Queues what the server offers and asks for at connect: WILL ECHO,
    // WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD, DO TERMINAL-TYPE and
    // DO NAWS. A client that agrees to tell its terminal type is asked for
    // it at once.
    void Start();

    // Asks for the terminal type without waiting for the client to agree:
    // on a connection the BBS negotiated before, the client may have agreed
    // already and, by the rules, does not say so again. Asked once at most.
    void AskTerminalTypeNow();

    // Decodes n received bytes; the caller's data goes to out (at most n bytes
    // come out of n going in). Returns the count written to out.
    std::size_t Decode(const uint8_t* in, std::size_t n, uint8_t* out);

    // Decodes the commands at the start of in, up to the first byte that
    // would be the caller's data; returns how many bytes it took. For a look
    // at the negotiation that leaves the caller's data where it is.
    std::size_t DecodeCommandsOnly(const uint8_t* in, std::size_t n);

    // Encodes data for sending into out (room for outRoom bytes): every FF is
    // doubled. Returns how many input bytes fit whole; *written gets the count
    // of bytes put into out.
    static std::size_t Encode(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t outRoom,
                              std::size_t* written);

    // Queues an IAC command of our own (e.g. BRK); false when the queue is full.
    bool QueueCommand(uint8_t command);

    // The answers waiting to be sent, and taking them once they went out.
    const uint8_t* Answers() const { return answers_.data(); }
    std::size_t AnswerCount() const { return answerCount_; }
    void ConsumeAnswers(std::size_t n);

    State CurrentState() const { return state_; }
    // True while an offer or request of the server's has no answer yet, or a
    // command (or the byte after a CR) is half read.
    bool Unsettled() const;
    Side Us(uint8_t option) const { return us_[option]; }
    Side Him(uint8_t option) const { return him_[option]; }
    // The caller's window size from NAWS (0 x 0 until one arrived).
    uint16_t WindowWidth() const { return windowWidth_; }
    uint16_t WindowHeight() const { return windowHeight_; }
    // The terminal type the caller's client reported first, as it sent it
    // (empty until one arrived; control bytes are not kept).
    std::string_view TerminalType() const { return {terminalType_.data(), terminalTypeLength_}; }
    // Whether the terminal type is settled: reported, or refused by the client.
    bool TerminalTypeSettled() const;
    // Subnegotiations dropped for their length.
    uint32_t DroppedSubnegotiations() const { return droppedSubnegotiations_; }

private:
    void Command(uint8_t byte);
    void Request(State verb, uint8_t option);
    void OnDo(uint8_t option);
    void OnDont(uint8_t option);
    void OnWill(uint8_t option);
    void OnWont(uint8_t option);
    void SubnegotiationByte(uint8_t byte);
    void EndSubnegotiation();
    bool Queue(uint8_t verb, uint8_t option);
    void AskTerminalType();
    void Offer(uint8_t option);
    void Ask(uint8_t option);

    State state_ = State::Data;
    std::array<Side, 256> us_{}, him_{};

    // The subnegotiation being read.
    uint8_t sbOption_ = 0;
    std::array<uint8_t, telnet::kMaxSubnegotiation> sb_{};
    std::size_t sbLength_ = 0;
    bool sbTooLong_ = false;

    std::array<uint8_t, telnet::kMaxAnswers> answers_{};
    std::size_t answerCount_ = 0;

    uint16_t windowWidth_ = 0, windowHeight_ = 0;
    std::array<char, telnet::kMaxTerminalType> terminalType_{};
    std::size_t terminalTypeLength_ = 0;
    bool terminalTypeReported_ = false;
    bool terminalTypeAsked_ = false;
    uint32_t droppedSubnegotiations_ = 0;
};

}  // namespace platform
