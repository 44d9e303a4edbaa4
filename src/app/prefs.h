#pragma once
// The logon preference file PelzoLog.Dat in the node's drop-file directory:
// one 32-byte record per user name, holding the logon style the caller chose.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum LogonType : uint8_t {
    kLogonNormal = 1,
    kLogonShortened = 2,
    kLogonQuick = 3,
    kLogonAsk = 4,
};

// A record's image: the user name as a counted string of at most 30
// characters (bytes 0-30), then the LogonType byte. The characters after the
// name's length have no meaning.
class LogonPrefRecord {
public:
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kNameMax = 30;

    LogonPrefRecord() = default;

    // A corrupt length byte above 30 counts as 30.
    std::string UserName() const;
    // Cut to 30 characters; the bytes after the name are cleared.
    void SetUserName(std::string_view name);
    // True when the stored name equals the given one cut to 30 characters,
    // byte for byte (letter case counts).
    bool HoldsName(std::string_view name) const;
    // The same for a record image of 32 bytes.
    static bool ImageHoldsName(const uint8_t* image, std::string_view name);

    uint8_t LogonType() const { return bytes_[kTypeOffset]; }
    void SetLogonType(uint8_t type) { bytes_[kTypeOffset] = type; }

    uint8_t* Bytes() { return bytes_.data(); }
    const uint8_t* Bytes() const { return bytes_.data(); }

private:
    static constexpr std::size_t kTypeOffset = 31;
    std::array<uint8_t, kSize> bytes_{};
};

// DropDir of the logon selector's NodeConfigRecord + "\PelzoLog.Dat".
std::string PrefFileName();

// Finds the first record of the caller's name in the preference file (created
// when missing) and puts it into the selector's preference; when there is
// none, a record with LogonType 4 (Ask) is appended and becomes it. The file
// is locked from the start of the scan to the close, so nodes sharing the file
// do not lose each other's records. A failed file step ends the program with
// the runtime error report.
void FindOrCreatePref(std::string_view userName);

// Writes the record over the first one of the same name, or appends it when
// there is none (the file is created when missing). Locked as above.
void SavePref(const LogonPrefRecord& pref);
