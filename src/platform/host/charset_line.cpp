// The caller's character set: the setting, the terminal types, the two
// conversions and the line that applies them.
#include "platform/host/charset_line.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"

namespace platform {

namespace {

constexpr uint8_t kUnknown = '?';

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Terminal types that show UTF-8, by the start of their name (xterm-256color,
// screen.xterm-256color, tmux-direct, putty-256color, rxvt-unicode ...). A
// name that says so itself counts too. Everything else, the BBS terminals
// among them, gets the PC's characters, as a door has always sent.
constexpr std::string_view kUtf8Terminals[] = {
    "xterm", "tmux", "screen", "putty", "rxvt", "urxvt", "linux", "konsole", "gnome", "vte",
    "alacritty", "kitty", "foot", "wezterm", "iterm", "mintty", "contour", "st-", "eterm", "termite",
    "mlterm", "terminator",
};
constexpr std::string_view kUtf8Marks[] = {"utf8", "utf-8"};

// The UTF-8 of the glyphs of 80h-FFh.
struct Utf8Glyph {
    uint8_t length = 0;
    std::array<uint8_t, 3> bytes{};
};
using GlyphTable = std::array<Utf8Glyph, 128>;

const GlyphTable& HighGlyphs() {
    static const GlyphTable table = [] {
        GlyphTable t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::string utf8 = Cp437ToUtf8(static_cast<uint8_t>(0x80 + i));
            t[i].length = static_cast<uint8_t>(utf8.size());
            std::memcpy(t[i].bytes.data(), utf8.data(), utf8.size());
        }
        return t;
    }();
    return table;
}

// A typed character as the door's byte: one of CP437's 80h-FFh, or "?".
// (The glyphs CP437 shows for its control bytes are not typed as controls.)
uint8_t TypedAsCp437(char32_t cp) {
    uint8_t ch = 0;
    if (UnicodeToCp437(cp, &ch) && ch >= 0x80) return ch;
    return kUnknown;
}

// The caller's line, converting: what the door sends goes out as UTF-8,
// what the caller types comes in as CP437. The converted output waits here
// until the line under it takes it, so the card hands over whole bytes.
class Utf8Line final : public HostLine {
public:
    explicit Utf8Line(std::unique_ptr<HostLine> inner) : inner_(std::move(inner)) {}

    std::size_t Read(uint8_t* data, std::size_t n) override {
        std::array<uint8_t, kChunk> raw;
        const std::size_t got = inner_->Read(raw.data(), std::min(n, raw.size()));
        return decoder_.Decode(raw.data(), got, data);
    }

    std::size_t ReadWithErrors(uint8_t* data, uint8_t* errors, std::size_t n) override {
        std::array<uint8_t, kChunk> raw, rawErrors;
        const std::size_t got = inner_->ReadWithErrors(raw.data(), rawErrors.data(), std::min(n, raw.size()));
        std::size_t produced = 0;
        for (std::size_t i = 0; i < got; ++i) {
            const std::size_t one = decoder_.Decode(&raw[i], 1, data + produced);
            if (one == 1) errors[produced++] = rawErrors[i];
        }
        return produced;
    }

    std::size_t Write(const uint8_t* data, std::size_t n) override {
        if (inner_->HungUp()) {
            count_ = 0;
            return n;  // into a dead line
        }
        Push();
        if (start_ > 0) {
            std::memmove(out_.data(), out_.data() + start_, count_);
            start_ = 0;
        }
        std::size_t written = 0;
        const std::size_t taken = EncodeCp437AsUtf8(data, n, out_.data() + count_, out_.size() - count_, &written);
        count_ += written;
        Push();
        return taken;
    }

    ModemInputs Inputs() override { return inner_->Inputs(); }
    void SetOutputs(bool dtr, bool rts) override { inner_->SetOutputs(dtr, rts); }
    void SetFormat(const LineFormat& format) override { inner_->SetFormat(format); }
    bool CurrentFormat(LineFormat& format) override { return inner_->CurrentFormat(format); }
    void SetBreak(bool on) override { inner_->SetBreak(on); }
    bool HungUp() override { return inner_->HungUp(); }
    int PollFd() const override { return inner_->PollFd(); }
    int PollWriteFd() const override { return inner_->PollWriteFd(); }
    bool WantsWrite() const override { return count_ > 0 || inner_->WantsWrite(); }
    std::string TerminalType(uint32_t waitMillis) override { return inner_->TerminalType(waitMillis); }
    void Finish() override { inner_->Finish(); }
    void SettleForChild(uint32_t maxMillis) override { inner_->SettleForChild(maxMillis); }
    bool CallerWindow(uint16_t& cols, uint16_t& rows) override { return inner_->CallerWindow(cols, rows); }

private:
    static constexpr std::size_t kChunk = 512;

    // Hands the line under as much of the converted output as it takes (a
    // call with nothing lets it push on output of its own).
    void Push() {
        if (count_ == 0) {
            if (inner_->WantsWrite()) inner_->Write(out_.data(), 0);
            return;
        }
        const std::size_t took = std::min(inner_->Write(out_.data() + start_, count_), count_);
        start_ += took;
        count_ -= took;
        if (count_ == 0) start_ = 0;
    }

    std::unique_ptr<HostLine> inner_;
    Utf8Decoder decoder_;
    // Three bytes at most for every byte the card hands over in one batch.
    std::array<uint8_t, 3 * 4096> out_{};
    std::size_t start_ = 0, count_ = 0;
};

}  // namespace

CharsetSetting CharsetFromEnvironment() {
    const char* value = std::getenv("PELZO_CHARSET");
    const std::string setting = Lower(value ? value : "");
    if (setting == "cp437") return CharsetSetting::Cp437;
    if (setting == "utf8" || setting == "utf-8") return CharsetSetting::Utf8;
    return CharsetSetting::Auto;
}

bool TerminalTypeIsUtf8(std::string_view type) {
    const std::string name = Lower(type);
    for (std::string_view start : kUtf8Terminals)
        if (name.starts_with(start)) return true;
    for (std::string_view mark : kUtf8Marks)
        if (name.find(mark) != std::string::npos) return true;
    return false;
}

std::unique_ptr<HostLine> MakeUtf8Line(std::unique_ptr<HostLine> inner) {
    return std::make_unique<Utf8Line>(std::move(inner));
}

std::unique_ptr<HostLine> WithCallerCharset(std::unique_ptr<HostLine> line) {
    if (!line) return line;
    switch (CharsetFromEnvironment()) {
    case CharsetSetting::Cp437: return line;
    case CharsetSetting::Utf8: return MakeUtf8Line(std::move(line));
    case CharsetSetting::Auto: break;
    }
    if (!TerminalTypeIsUtf8(line->TerminalType(kTerminalTypeWaitMillis))) return line;
    return MakeUtf8Line(std::move(line));
}

std::size_t EncodeCp437AsUtf8(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t room,
                              std::size_t* written) {
    const GlyphTable& glyphs = HighGlyphs();
    std::size_t taken = 0, put = 0;
    while (taken < n) {
        const uint8_t b = in[taken];
        if (b < 0x80) {
            if (put == room) break;
            out[put++] = b;
        } else {
            const Utf8Glyph& g = glyphs[b - 0x80];
            if (put + g.length > room) break;
            for (uint8_t k = 0; k < g.length; ++k) out[put++] = g.bytes[k];
        }
        ++taken;
    }
    *written = put;
    return taken;
}

bool Utf8Decoder::Take(uint8_t b, uint8_t* ch) {
    if (missing_ > 0) {
        if ((b & 0xC0) == 0x80) {
            codePoint_ = codePoint_ << 6 | (b & 0x3F);
            if (--missing_ > 0) return false;
            const bool valid = codePoint_ >= least_ && codePoint_ <= 0x10FFFF &&
                               !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
            *ch = valid ? TypedAsCp437(codePoint_) : kUnknown;
            return true;
        }
        missing_ = 0;  // cut short: dropped, and b starts afresh
    }
    if (b < 0x80) {
        *ch = b;
        return true;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        codePoint_ = b & 0x1F, least_ = 0x80, missing_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        codePoint_ = b & 0x0F, least_ = 0x800, missing_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        codePoint_ = b & 0x07, least_ = 0x10000, missing_ = 3;
    } else {
        *ch = kUnknown;  // a lone continuation byte, or one UTF-8 never uses
        return true;
    }
    return false;
}

std::size_t Utf8Decoder::Decode(const uint8_t* in, std::size_t n, uint8_t* out) {
    std::size_t produced = 0;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t ch = 0;
        if (Take(in[i], &ch)) out[produced++] = ch;
    }
    return produced;
}

}  // namespace platform
