#pragma once
// The BBS's two drop files as byte images: CONFIG.<node> (NodeConfigRecord,
// 10000 bytes) and SXDOOR.<node> (DoorInfoRecord, 1453 bytes).
//
// Only the fields named here mean anything to the door; every other byte is
// carried unchanged, because SXDOOR.<node> goes back to the BBS whole. Each
// field lives at a fixed offset, described once in a field table that both the
// accessors and the dropfile tool use. Reads never leave a field: a corrupt
// length byte larger than the field's capacity is taken as the capacity.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Field table

enum class DropFieldType : uint8_t {
    kByte,    // unsigned byte
    kBool,    // byte: 0 false, anything else true; written as 0 or 1
    kInt32,   // signed 32-bit little-endian
    kDouble,  // 8-byte IEEE 754 little-endian
    kText,    // counted string: length byte, then up to width-1 characters
};

struct DropField {
    const char* name;
    uint16_t offset;     // of entry 0
    DropFieldType type;
    uint16_t width;      // bytes one entry owns (length byte included for texts)
    uint16_t count;      // entries: 1 for a plain field, more for a table
    uint8_t maxValue;    // bytes only: largest meaningful value (255 = any)
};

struct DropFieldTable {
    const char* recordName;  // "CONFIG" or "SXDOOR"
    std::size_t recordSize;
    const DropField* fields;
    std::size_t fieldCount;
};

extern const DropFieldTable kNodeConfigFields;
extern const DropFieldTable kDoorInfoFields;

// The field of that name (exact spelling, case-insensitive), or nullptr.
const DropField* FindDropField(const DropFieldTable& table, std::string_view name);

// Offset of entry `index` of a field, or -1 when that entry would not lie
// wholly inside the record.
long DropFieldEntryOffset(const DropFieldTable& table, const DropField& field, std::size_t index);

// Generic access to one entry of a field within a record image of
// table.recordSize bytes. A field has `count` entries, except the directory
// tables, whose index runs on as far as the record reaches. FormatDropField
// gives the value as text (numbers in decimal, booleans 0/1, texts as they
// are). ParseDropField stores a value
// given as text; it returns false with *error set (and the record unchanged)
// when the value is not a valid number, is out of range, or a text does not
// fit the field's capacity.
std::string FormatDropField(const DropFieldTable& table, const uint8_t* record, const DropField& field,
                            std::size_t index);
bool ParseDropField(const DropFieldTable& table, uint8_t* record, const DropField& field, std::size_t index,
                    std::string_view value, std::string* error);

// ---------------------------------------------------------------------------
// Records

// Image of CONFIG.<node>. The system never changes it; the setters serve the
// tools and the tests.
class NodeConfigRecord {
public:
    static constexpr std::size_t kSize = 10000;
    static constexpr std::size_t kMacroCount = 20;
    static constexpr std::size_t kTextMax = 65;     // SysopMacros entry capacity
    static constexpr std::size_t kDirMax = 60;      // TextDirs / DoorDirs entry capacity

    NodeConfigRecord() = default;

    uint8_t* Bytes() { return bytes_.data(); }
    const uint8_t* Bytes() const { return bytes_.data(); }
    static constexpr std::size_t Size() { return kSize; }

    std::string DropDir() const;
    void SetDropDir(std::string_view text);
    std::string CaptureDir() const;
    void SetCaptureDir(std::string_view text);
    uint8_t ComIrq() const;
    void SetComIrq(uint8_t value);
    std::string ComVectorText() const;
    void SetComVectorText(std::string_view text);
    std::string ComBaseText() const;
    void SetComBaseText(std::string_view text);
    uint8_t ComPort() const;
    void SetComPort(uint8_t value);
    uint8_t StatusTextColor() const;
    void SetStatusTextColor(uint8_t value);
    uint8_t StatusBackColor() const;
    void SetStatusBackColor(uint8_t value);
    uint8_t StatusAlertColor() const;
    void SetStatusAlertColor(uint8_t value);
    bool LocalAnsiColorOff() const;
    void SetLocalAnsiColorOff(bool value);

    // k = 0..19: Shift-F1..F10, then Ctrl-F1..F10. Another k gives "".
    std::string SysopMacros(std::size_t k) const;
    void SetSysopMacros(std::size_t k, std::string_view text);
    // Entry k of the directory tables, as selected by DirSetIndex. An entry
    // that would lie beyond the record is an empty directory, and setting it
    // does nothing.
    std::string TextDirs(std::size_t k) const;
    void SetTextDirs(std::size_t k, std::string_view text);
    std::string DoorDirs(std::size_t k) const;
    void SetDoorDirs(std::size_t k, std::string_view text);

private:
    std::array<uint8_t, kSize> bytes_{};
};

// Image of SXDOOR.<node>: the caller now on line. Written back whole by the
// door library at the session end.
class DoorInfoRecord {
public:
    static constexpr std::size_t kSize = 1453;
    static constexpr std::size_t kUserNameMax = 30;

    DoorInfoRecord() = default;

    uint8_t* Bytes() { return bytes_.data(); }
    const uint8_t* Bytes() const { return bytes_.data(); }
    static constexpr std::size_t Size() { return kSize; }

    std::string UserName() const;
    void SetUserName(std::string_view text);
    std::string StatusRow2Text() const;
    void SetStatusRow2Text(std::string_view text);
    std::string ConferenceAccess() const;
    void SetConferenceAccess(std::string_view text);
    uint8_t ScreenLines() const;
    void SetScreenLines(uint8_t value);
    uint8_t SecurityLevel() const;
    void SetSecurityLevel(uint8_t value);
    int32_t UploadCount() const;
    void SetUploadCount(int32_t value);
    int32_t DownloadCount() const;
    void SetDownloadCount(int32_t value);
    double UploadAmount() const;
    void SetUploadAmount(double value);
    double DownloadAmount() const;
    void SetDownloadAmount(double value);
    int32_t SecondsLeft() const;
    void SetSecondsLeft(int32_t value);
    uint8_t DirSetIndex() const;
    void SetDirSetIndex(uint8_t value);
    bool SysopChatted() const;
    void SetSysopChatted(bool value);
    bool CarrierLost() const;
    void SetCarrierLost(bool value);
    bool FlagS() const;
    void SetFlagS(bool value);
    bool FlagC() const;
    void SetFlagC(bool value);
    bool StatusLineOn() const;
    void SetStatusLineOn(bool value);
    bool CaptureOn() const;
    void SetCaptureOn(bool value);
    bool FlagF() const;
    void SetFlagF(bool value);
    bool ChatRequested() const;
    void SetChatRequested(bool value);
    std::string TerminalType() const;
    void SetTerminalType(std::string_view text);
    bool LocalSession() const;
    void SetLocalSession(bool value);
    int32_t ConnectSpeed() const;
    void SetConnectSpeed(int32_t value);

    // Toggles of the sysop's keys: any true value becomes 0, 0 becomes 1.
    void ToggleFlagS() { SetFlagS(!FlagS()); }
    void ToggleFlagC() { SetFlagC(!FlagC()); }
    void ToggleFlagF() { SetFlagF(!FlagF()); }
    void ToggleStatusLineOn() { SetStatusLineOn(!StatusLineOn()); }
    void ToggleCaptureOn() { SetCaptureOn(!CaptureOn()); }

private:
    std::array<uint8_t, kSize> bytes_{};
};

// The directories a logon script's "@TYPE:" and "@DOOR:" codes use: the
// entries selected by the caller's DirSetIndex.
inline std::string SelectedTextDir(const NodeConfigRecord& config, const DoorInfoRecord& info) {
    return config.TextDirs(info.DirSetIndex());
}
inline std::string SelectedDoorDir(const NodeConfigRecord& config, const DoorInfoRecord& info) {
    return config.DoorDirs(info.DirSetIndex());
}

// ---------------------------------------------------------------------------
// Files. Each returns the DOS or runtime error code of the first failed step
// (0 = success): the first record is read whole, from a file opened for
// reading only (a file shorter than one record gives 100); writing creates
// the file anew with exactly one record.
// Callers that end the program on a failure pass the code to CheckIo, with
// *step ("open", "read", "create", "write", "close") naming what failed.

int ReadNodeConfig(std::string_view dosName, NodeConfigRecord& record, const char** step = nullptr);
int ReadDoorInfo(std::string_view dosName, DoorInfoRecord& record, const char** step = nullptr);
int WriteNodeConfig(std::string_view dosName, const NodeConfigRecord& record, const char** step = nullptr);
int WriteDoorInfo(std::string_view dosName, const DoorInfoRecord& record, const char** step = nullptr);
