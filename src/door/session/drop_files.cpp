/*
 * Maps named fields onto the raw bytes of two fixed-size records, with one constant table per
 * record giving offset, type and width. Two paths lead to the same bytes: the records' getters and
 * setters pick a table row by slot number, while FormatDropField and ParseDropField take a row,
 * usually found by name, and exchange values as text. Multi-byte values on both paths go through
 * the same Load and Store helpers. File access moves a whole image at once, so a record has to be
 * read before it is changed and written back; otherwise the bytes no field names go out as zeros.
 */
#include "door/session/drop_files.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/strings.h"
#include "platform/host/files.h"

namespace {

using T = DropFieldType;

// Slots of the tables below; the accessors reach their field through these.
enum NodeSlot : std::size_t {
    // The order here is the row order of kNodeFields, and the last name is the row count. A slot
    // added without its row at the same position would shift the later accessors onto wrong
    // offsets without a compile error.
    kDropDir, kCaptureDir, kComIrq, kComVectorText, kComBaseText, kComPort,
    kStatusTextColor, kStatusBackColor, kStatusAlertColor, kLocalAnsiColorOff,
    kSysopMacros, kTextDirs, kDoorDirs, kNodeSlots
};

// A field's width runs up to the next field the door knows, at most a
// whole counted string of 255 characters. Entries stand in slot order.
const DropField kNodeFields[kNodeSlots] = {
    {"DropDir", 174, T::kText, 256, 1, 255},
    {"CaptureDir", 723, T::kText, 122, 1, 255},
    {"ComIrq", 845, T::kByte, 1, 1, 255},
    {"ComVectorText", 846, T::kText, 4, 1, 255},
    {"ComBaseText", 850, T::kText, 7, 1, 255},
    {"ComPort", 857, T::kByte, 1, 1, 255},
    {"StatusTextColor", 1546, T::kByte, 1, 1, 15},
    {"StatusBackColor", 1547, T::kByte, 1, 1, 15},
    {"StatusAlertColor", 1548, T::kByte, 1, 1, 15},
    {"LocalAnsiColorOff", 1553, T::kBool, 1, 1, 255},
    {"SysopMacros", 2313, T::kText, 66, 20, 255},
    // The BBS keeps five directory sets; DirSetIndex may still point past
    // them, into whatever follows (see NodeConfigRecord::TextDirs).
    {"TextDirs", 4643, T::kText, 61, 5, 255},
    {"DoorDirs", 4948, T::kText, 61, 5, 255},
};

// Both slot enums are unscoped in the same namespace, so a name may appear in only one of them.
// The accessor macros build these names by putting k before the field name.
enum InfoSlot : std::size_t {
    kUserName, kStatusRow2Text, kConferenceAccess, kScreenLines, kSecurityLevel,
    kUploadCount, kDownloadCount, kUploadAmount, kDownloadAmount, kSecondsLeft,
    kDirSetIndex, kSysopChatted, kCarrierLost, kFlagS, kFlagC, kStatusLineOn,
    kCaptureOn, kFlagF, kChatRequested, kTerminalType, kLocalSession,
    kConnectSpeed, kInfoSlots
};

// Gaps between rows, such as bytes 211 to 213, belong to no field and travel through untouched.
// Several numbers start at odd offsets (227, 231, 235), which is why they are assembled byte by
// byte instead of being read through a cast pointer.
const DropField kInfoFields[kInfoSlots] = {
    {"UserName", 0, T::kText, 31, 1, 255},
    {"StatusRow2Text", 31, T::kText, 171, 1, 255},
    {"ConferenceAccess", 202, T::kText, 8, 1, 255},
    {"ScreenLines", 210, T::kByte, 1, 1, 255},
    {"SecurityLevel", 214, T::kByte, 1, 1, 255},
    {"UploadCount", 227, T::kInt32, 4, 1, 255},
    {"DownloadCount", 231, T::kInt32, 4, 1, 255},
    {"UploadAmount", 235, T::kDouble, 8, 1, 255},
    {"DownloadAmount", 243, T::kDouble, 8, 1, 255},
    {"SecondsLeft", 368, T::kInt32, 4, 1, 255},
    {"DirSetIndex", 400, T::kByte, 1, 1, 255},
    {"SysopChatted", 737, T::kBool, 1, 1, 255},
    {"CarrierLost", 740, T::kBool, 1, 1, 255},
    {"FlagS", 754, T::kBool, 1, 1, 255},
    {"FlagC", 755, T::kBool, 1, 1, 255},
    {"StatusLineOn", 756, T::kBool, 1, 1, 255},
    {"CaptureOn", 757, T::kBool, 1, 1, 255},
    {"FlagF", 758, T::kBool, 1, 1, 255},
    {"ChatRequested", 760, T::kBool, 1, 1, 255},
    {"TerminalType", 761, T::kText, 4, 1, 255},
    {"LocalSession", 765, T::kBool, 1, 1, 255},
    {"ConnectSpeed", 1114, T::kInt32, 4, 1, 255},
};

// --- raw access at an offset; callers have checked the bounds ---

uint32_t LoadU32(const uint8_t* p) {
    // Each byte is widened before its shift; a plain uint8_t would become a signed int, and a top
    // byte of 0x80 or more would be shifted into the sign bit. The bytes 00 4B 00 00 give 0x4B00,
    // or 19200.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
double LoadDouble(const uint8_t* p) {
    // Starting from the last byte puts p[7] on top, so the result does not depend on the host's
    // byte order. The bits are then copied into the double, since reading them through a cast
    // pointer would break the aliasing rules.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
void StoreDouble(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A counted string of `width` bytes; a length byte beyond the capacity counts
// as the capacity, so a corrupt record never makes a read leave the field.
std::string LoadText(const uint8_t* p, std::size_t width) {
    // TerminalType is 4 bytes wide, so a stored length of 200 is taken as 3 and the read ends with
    // the field's last byte.
    std::size_t n = p[0];
    if (n > width - 1) n = width - 1;
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}
// Cuts to the capacity; the characters past the new length stay as they were.
void StoreText(uint8_t* p, std::size_t width, std::string_view text) {
    // The widest field has 256 bytes, so the length is at most 255 and fits its byte. The copy is
    // skipped for an empty text because an empty view may hold a null pointer.
    std::size_t n = text.size() < width - 1 ? text.size() : width - 1;
    p[0] = static_cast<uint8_t>(n);
    if (n) std::memcpy(p + 1, text.data(), n);
}

// Offset of entry k of a field in a record of `size` bytes, or -1 when the
// entry would not lie wholly inside it.
long EntryOffset(std::size_t size, const DropField& f, std::size_t k) {
    // With a huge k this product can wrap round to a small offset, which the end-of-record test
    // alone would accept. Refusing k above the record size rules that out, as 10000 entries of 256
    // bytes are far from overflowing.
    std::size_t offset = f.offset + k * f.width;
    if (k > size || offset + f.width > size) return -1;
    return static_cast<long>(offset);
}

// Where entry k of a field lies in a record of `size` bytes, or nullptr.
template <typename Byte>
Byte* EntryAt(Byte* record, std::size_t size, const DropField& f, std::size_t k) {
    // A template so that one bounds check serves both const images, for reading, and writable
    // ones.
    const long offset = EntryOffset(size, f, k);
    return offset < 0 ? nullptr : record + offset;
}

// The directory tables go on past their five entries (DirSetIndex is used
// unchecked, up to the end of the record); every other field has exactly
// `count` entries, so an index past them names bytes of something else.
bool HasEntry(const DropField& f, std::size_t k) {
    // The directory tables are recognised by the address of their row, not by name. A copied
    // DropField would therefore be held to its count of five, so callers pass the row itself, as
    // FindDropField returns it.
    if (&f == &kNodeFields[kTextDirs] || &f == &kNodeFields[kDoorDirs]) return true;
    return k < f.count;
}

// Without a format or precision, to_chars gives the shortest text that reads back as the same
// double, and 64 characters are ample for that.
std::string ToText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The bounds are 64-bit so that one routine serves both byte fields and the full int32 range. The
// output is set only on success, and error must point to a string. For StatusTextColor, whose
// maximum is 15, "16" is refused as out of range 0..15.
bool ParseWhole(std::string_view value, int64_t lo, int64_t hi, int64_t* out, std::string* error) {
    bool bad = false;
    const int32_t v = StrToInt(value, &bad);
    if (bad) {
        *error = "not a number: \"" + std::string(value) + "\"";
        return false;
    }
    if (v < lo || v > hi) {
        *error = "out of range " + std::to_string(lo) + ".." + std::to_string(hi) + ": " + std::string(value);
        return false;
    }
    *out = v;
    return true;
}

bool ParseDouble(std::string_view value, double* out, std::string* error) {
    double v = 0;
    auto r = std::from_chars(value.data(), value.data() + value.size(), v);
    // The parse has to consume the whole text: for "12x" it stops at the x and the value is
    // refused. from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || !std::isfinite(v)) {
        *error = "not a number: \"" + std::string(value) + "\"";
        return false;
    }
    *out = v;
    return true;
}

bool SameName(std::string_view a, std::string_view b) { return UpperCase(a) == UpperCase(b); }

// Reads the record straight into the caller's image. A null step is pointed at a local dummy so
// that the assignments below need no test.
int ReadFirst(std::string_view dosName, uint8_t* bytes, std::size_t size, const char** step) {
    const char* dummy;
    if (!step) step = &dummy;
    platform::RecordFile f;
    *step = "open";
    int rc = platform::RecordOpenRead(f, dosName, static_cast<uint32_t>(size));
    if (rc) return rc;
    *step = "read";
    rc = platform::RecordRead(f, bytes);
    *step = rc ? "read" : "close";
    // The file is closed even when the read failed, but the read's error code and step name win; a
    // close error is reported only after a good read.
    int closeRc = platform::RecordClose(f);
    return rc ? rc : closeRc;
}

// The BBS reads the file after the door: it must find the old record or the
// new one, whole, never a file cut short by a full disk or a killed door.
int WriteOnly(std::string_view dosName, const uint8_t* bytes, std::size_t size, const char** step) {
    const char* dummy;
    if (!step) step = &dummy;
    return platform::FileReplace(dosName, bytes, size, step);
}

}  // namespace

// The header's extern declarations give these two constants external linkage, which a
// namespace-scope const does not have by itself.
const DropFieldTable kNodeConfigFields = {"CONFIG", NodeConfigRecord::kSize, kNodeFields, kNodeSlots};
const DropFieldTable kDoorInfoFields = {"SXDOOR", DoorInfoRecord::kSize, kInfoFields, kInfoSlots};

const DropField* FindDropField(const DropFieldTable& table, std::string_view name) {
    for (std::size_t i = 0; i < table.fieldCount; ++i)
        if (SameName(table.fields[i].name, name)) return &table.fields[i];
    return nullptr;
}

// Only the record's end limits the index here, not the field's count. For ComIrq, entry 1 yields
// 846, where ComVectorText begins.
long DropFieldEntryOffset(const DropFieldTable& table, const DropField& field, std::size_t index) {
    return EntryOffset(table.recordSize, field, index);
}

std::string FormatDropField(const DropFieldTable& table, const uint8_t* record, const DropField& field,
                            std::size_t index) {
    const uint8_t* p = HasEntry(field, index) ? EntryAt(record, table.recordSize, field, index) : nullptr;
    // An entry that does not exist gives the same empty string as an empty text field, so the
    // result alone cannot tell them apart.
    if (!p) return std::string();
    switch (field.type) {
        case T::kByte:
        case T::kBool: return std::to_string(p[0]);
        case T::kInt32: return std::to_string(static_cast<int32_t>(LoadU32(p)));
        case T::kDouble: return ToText(LoadDouble(p));
        case T::kText: return LoadText(p, field.width);
    }
    return std::string();
}

// Each case finishes its checks before it stores anything, which is what keeps the record
// unchanged on a false return. On failure error is written without a null test.
bool ParseDropField(const DropFieldTable& table, uint8_t* record, const DropField& field, std::size_t index,
                    std::string_view value, std::string* error) {
    uint8_t* p = HasEntry(field, index) ? EntryAt(record, table.recordSize, field, index) : nullptr;
    if (!p) {
        *error = "no entry " + std::to_string(index) + " of " + field.name;
        return false;
    }
    int64_t whole = 0;
    switch (field.type) {
        case T::kByte:
        case T::kBool:
            if (!ParseWhole(value, 0, field.maxValue, &whole, error)) return false;
            p[0] = static_cast<uint8_t>(whole);
            return true;
        case T::kInt32:
            if (!ParseWhole(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                            &whole, error))
                return false;
            // The value passes through int32_t so that negative numbers keep their two's
            // complement bits: -1 is stored as four FF bytes.
            StoreU32(p, static_cast<uint32_t>(static_cast<int32_t>(whole)));
            return true;
        case T::kDouble: {
            double d = 0;
            if (!ParseDouble(value, &d, error)) return false;
            StoreDouble(p, d);
            return true;
        }
        case T::kText:
            // Too long a text is refused here, whereas the records' setters cut it. TerminalType
            // holds 3 characters: "ANSI" fails here, but SetTerminalType("ANSI") stores "ANS".
            if (value.size() > field.width - 1u) {
                *error = "holds at most " + std::to_string(field.width - 1) +
                         " characters, not " + std::to_string(value.size());
                return false;
            }
            StoreText(p, field.width, value);
            return true;
    }
    return false;
}

// --- the records' accessors ---

namespace {
template <typename Bytes>
std::string EntryText(const Bytes& bytes, const DropField& f, std::size_t k) {
    // The only limit is the end of the record; a table with a fixed number of entries needs its
    // own index check in the accessor.
    const uint8_t* p = EntryAt(bytes.data(), bytes.size(), f, k);
    return p ? LoadText(p, f.width) : std::string();
}
template <typename Bytes>
void SetEntryText(Bytes& bytes, const DropField& f, std::size_t k, std::string_view text) {
    uint8_t* p = EntryAt(bytes.data(), bytes.size(), f, k);
    if (p) StoreText(p, f.width, text);
}
uint8_t BoolByte(bool v) { return v ? 1 : 0; }
// No bounds check: this relies on the table keeping all four bytes inside the record. The last
// such field, ConnectSpeed, ends at 1118 of 1453.
template <typename Bytes>
int32_t EntryInt32(const Bytes& bytes, const DropField& f) { return static_cast<int32_t>(LoadU32(bytes.data() + f.offset)); }
template <typename Bytes>
void SetEntryInt32(Bytes& bytes, const DropField& f, int32_t v) { StoreU32(bytes.data() + f.offset, static_cast<uint32_t>(v)); }
}  // namespace

// The getter and setter of a plain field, reached through its slot k<Name>
// in the record's field table.
#define FIELD_TEXT(Record, Fields, Name)                                                         \
    std::string Record::Name() const { return EntryText(bytes_, Fields[k##Name], 0); }           \
    void Record::Set##Name(std::string_view t) { SetEntryText(bytes_, Fields[k##Name], 0, t); }
// The setter does not apply maxValue; only ParseDropField enforces it.
#define FIELD_BYTE(Record, Fields, Name)                                                         \
    uint8_t Record::Name() const { return bytes_[Fields[k##Name].offset]; }                      \
    void Record::Set##Name(uint8_t v) { bytes_[Fields[k##Name].offset] = v; }
#define FIELD_BOOL(Record, Fields, Name)                                                         \
    bool Record::Name() const { return bytes_[Fields[k##Name].offset] != 0; }                    \
    void Record::Set##Name(bool v) { bytes_[Fields[k##Name].offset] = BoolByte(v); }
#define FIELD_INT32(Record, Fields, Name)                                                        \
    int32_t Record::Name() const { return EntryInt32(bytes_, Fields[k##Name]); }                 \
    void Record::Set##Name(int32_t v) { SetEntryInt32(bytes_, Fields[k##Name], v); }
#define FIELD_DOUBLE(Record, Fields, Name)                                                       \
    double Record::Name() const { return LoadDouble(bytes_.data() + Fields[k##Name].offset); }   \
    void Record::Set##Name(double v) { StoreDouble(bytes_.data() + Fields[k##Name].offset, v); }

// A new plain field needs a slot, a table row at the same position, declarations in the class and
// a line here.
FIELD_TEXT(NodeConfigRecord, kNodeFields, DropDir)
FIELD_TEXT(NodeConfigRecord, kNodeFields, CaptureDir)
FIELD_BYTE(NodeConfigRecord, kNodeFields, ComIrq)
FIELD_TEXT(NodeConfigRecord, kNodeFields, ComVectorText)
FIELD_TEXT(NodeConfigRecord, kNodeFields, ComBaseText)
FIELD_BYTE(NodeConfigRecord, kNodeFields, ComPort)
FIELD_BYTE(NodeConfigRecord, kNodeFields, StatusTextColor)
FIELD_BYTE(NodeConfigRecord, kNodeFields, StatusBackColor)
FIELD_BYTE(NodeConfigRecord, kNodeFields, StatusAlertColor)
FIELD_BOOL(NodeConfigRecord, kNodeFields, LocalAnsiColorOff)

std::string NodeConfigRecord::SysopMacros(std::size_t k) const {
    // The guard is needed because entry 20 would start at 2313 + 20 * 66 = 3633, still well inside
    // the record, and other bytes would be returned as a macro.
    return k < kMacroCount ? EntryText(bytes_, kNodeFields[kSysopMacros], k) : std::string();
}
void NodeConfigRecord::SetSysopMacros(std::size_t k, std::string_view t) {
    if (k < kMacroCount) SetEntryText(bytes_, kNodeFields[kSysopMacros], k, t);
}
// Entry 5 starts at 4643 + 5 * 61 = 4948, which is DoorDirs entry 0. Indexes up to 86 still fit in
// the record; 87 would end at 10011 and gives an empty string.
std::string NodeConfigRecord::TextDirs(std::size_t k) const { return EntryText(bytes_, kNodeFields[kTextDirs], k); }
// From index 5 on, a write lands in DoorDirs or in the bytes after it.
void NodeConfigRecord::SetTextDirs(std::size_t k, std::string_view t) {
    SetEntryText(bytes_, kNodeFields[kTextDirs], k, t);
}
// Indexes up to 81 fit here, as this table starts five entries later than TextDirs.
std::string NodeConfigRecord::DoorDirs(std::size_t k) const { return EntryText(bytes_, kNodeFields[kDoorDirs], k); }
void NodeConfigRecord::SetDoorDirs(std::size_t k, std::string_view t) {
    SetEntryText(bytes_, kNodeFields[kDoorDirs], k, t);
}

FIELD_TEXT(DoorInfoRecord, kInfoFields, UserName)
FIELD_TEXT(DoorInfoRecord, kInfoFields, StatusRow2Text)
FIELD_TEXT(DoorInfoRecord, kInfoFields, ConferenceAccess)
FIELD_BYTE(DoorInfoRecord, kInfoFields, ScreenLines)
FIELD_BYTE(DoorInfoRecord, kInfoFields, SecurityLevel)
FIELD_INT32(DoorInfoRecord, kInfoFields, UploadCount)
FIELD_INT32(DoorInfoRecord, kInfoFields, DownloadCount)
FIELD_DOUBLE(DoorInfoRecord, kInfoFields, UploadAmount)
FIELD_DOUBLE(DoorInfoRecord, kInfoFields, DownloadAmount)
FIELD_INT32(DoorInfoRecord, kInfoFields, SecondsLeft)
FIELD_BYTE(DoorInfoRecord, kInfoFields, DirSetIndex)
FIELD_BOOL(DoorInfoRecord, kInfoFields, SysopChatted)
FIELD_BOOL(DoorInfoRecord, kInfoFields, CarrierLost)
FIELD_BOOL(DoorInfoRecord, kInfoFields, FlagS)
FIELD_BOOL(DoorInfoRecord, kInfoFields, FlagC)
FIELD_BOOL(DoorInfoRecord, kInfoFields, StatusLineOn)
FIELD_BOOL(DoorInfoRecord, kInfoFields, CaptureOn)
FIELD_BOOL(DoorInfoRecord, kInfoFields, FlagF)
FIELD_BOOL(DoorInfoRecord, kInfoFields, ChatRequested)
FIELD_TEXT(DoorInfoRecord, kInfoFields, TerminalType)
FIELD_BOOL(DoorInfoRecord, kInfoFields, LocalSession)
FIELD_INT32(DoorInfoRecord, kInfoFields, ConnectSpeed)

#undef FIELD_TEXT
#undef FIELD_BYTE
#undef FIELD_BOOL
#undef FIELD_INT32
#undef FIELD_DOUBLE

// --- files ---

int ReadNodeConfig(std::string_view dosName, NodeConfigRecord& record, const char** step) {
    return ReadFirst(dosName, record.Bytes(), record.Size(), step);
}
int ReadDoorInfo(std::string_view dosName, DoorInfoRecord& record, const char** step) {
    return ReadFirst(dosName, record.Bytes(), record.Size(), step);
}
int WriteNodeConfig(std::string_view dosName, const NodeConfigRecord& record, const char** step) {
    return WriteOnly(dosName, record.Bytes(), record.Size(), step);
}
// DoorShutdown stores the remaining seconds in the record before calling this; a field changed
// after the call does not reach the file.
int WriteDoorInfo(std::string_view dosName, const DoorInfoRecord& record, const char** step) {
    return WriteOnly(dosName, record.Bytes(), record.Size(), step);
}
