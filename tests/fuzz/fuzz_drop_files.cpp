// The BBS's drop files (SXDOOR.<node>, CONFIG.<node>) as any BBS or a broken
// disk may leave them. The input is a record image and a list of changes:
//
// - the image written to a file is that image byte for byte and reads back
//   unchanged; a file shorter than a record is refused with 100;
// - every field entry's text (as the dropfile tool shows it) parsed back
//   leaves the image as it was, but for a text's length byte beyond the
//   field's capacity, which becomes the capacity; only a byte above its
//   field's largest value and a double that is no number may be refused;
// - a value given as text for a field (as the tool sets it) changes only the
//   bytes of that field's entry, or nothing when it is refused, and reads back
//   as the value;
// - each typed setter of the records changes only the bytes of its field and
//   its getter gives the value back.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "door/session/drop_files.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Reader;

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::error_code ec;
    std::vector<uint8_t> bytes(fs::file_size(p, ec));
    std::ifstream in(p, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Every byte outside [from, from + width) is as before (from -1: no byte may
// change at all).
void CheckOnlyInside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, long from,
                     std::size_t width, const char* what) {
    const std::size_t size = before.size();
    const std::size_t lo = from < 0 ? size : static_cast<std::size_t>(from);
    const std::size_t hi = from < 0 ? size : std::min(size, lo + width);
    if (std::memcmp(before.data(), after.data(), lo) == 0 &&
        std::memcmp(before.data() + hi, after.data() + hi, size - hi) == 0)
        return;
    for (std::size_t i = 0; i < size; ++i) {
        const bool inside = i >= lo && i < hi;
        FUZZ_CHECK(inside || before[i] == after[i], "%s changed byte %zu outside its entry at %ld", what, i, from);
    }
}

bool HasEntry(const DropFieldTable& table, const DropField& f, std::size_t k) {
    const bool directories = std::string_view(f.name) == "TextDirs" || std::string_view(f.name) == "DoorDirs";
    return (directories || k < f.count) && DropFieldEntryOffset(table, f, k) >= 0;
}

// The entries worth visiting: all of a field's own; for the directory tables,
// which run on to the end of the record, the first and the last of the
// entries past their own, one chosen by the input, and the first one past
// the record's end.
std::vector<std::size_t> EntriesToVisit(const DropFieldTable& table, const DropField& f, uint8_t pick) {
    std::vector<std::size_t> ks;
    for (std::size_t k = 0; k < f.count; ++k) ks.push_back(k);
    std::size_t end = f.count;
    while (HasEntry(table, f, end)) ++end;
    if (end > f.count) {
        ks.push_back(f.count);
        ks.push_back(f.count + pick % (end - f.count));
        ks.push_back(end - 1);
    }
    ks.push_back(end);
    return ks;
}

void CheckFileRoundTrip(const DropFieldTable& table, const std::vector<uint8_t>& image, std::size_t shortBy) {
    const fs::path path = fuzz::WorkDir("drop") / table.recordName;
    const std::string dosName = path.string();
    int rc = 0;
    if (table.recordSize == DoorInfoRecord::kSize) {
        DoorInfoRecord out, in;
        std::memcpy(out.Bytes(), image.data(), image.size());
        rc = WriteDoorInfo(dosName, out);
        FUZZ_CHECK(rc == 0, "WriteDoorInfo gave %d", rc);
        FUZZ_CHECK(FileBytes(path) == image, "SXDOOR file is not the image");
        rc = ReadDoorInfo(dosName, in);
        FUZZ_CHECK(rc == 0, "ReadDoorInfo gave %d", rc);
        FUZZ_CHECK(std::memcmp(in.Bytes(), image.data(), image.size()) == 0, "SXDOOR read back differs");
    } else {
        NodeConfigRecord out, in;
        std::memcpy(out.Bytes(), image.data(), image.size());
        rc = WriteNodeConfig(dosName, out);
        FUZZ_CHECK(rc == 0, "WriteNodeConfig gave %d", rc);
        FUZZ_CHECK(FileBytes(path) == image, "CONFIG file is not the image");
        rc = ReadNodeConfig(dosName, in);
        FUZZ_CHECK(rc == 0, "ReadNodeConfig gave %d", rc);
        FUZZ_CHECK(std::memcmp(in.Bytes(), image.data(), image.size()) == 0, "CONFIG read back differs");
    }
    if (shortBy > 0) {
        fs::resize_file(path, image.size() - shortBy);
        DoorInfoRecord info;
        NodeConfigRecord config;
        rc = table.recordSize == DoorInfoRecord::kSize ? ReadDoorInfo(dosName, info) : ReadNodeConfig(dosName, config);
        FUZZ_CHECK(rc == 100, "a record %zu bytes short read with %d", shortBy, rc);
    }
}

// Puts the bytes of one entry back as they were in the image.
void RestoreEntry(const std::vector<uint8_t>& image, std::vector<uint8_t>& copy, long at, std::size_t width) {
    if (at >= 0) std::memcpy(copy.data() + at, image.data() + at, width);
}

void CheckFormatParse(const DropFieldTable& table, const std::vector<uint8_t>& image, uint8_t pick) {
    std::vector<uint8_t> copy = image;
    long lastAt = -1;
    std::size_t lastWidth = 0;
    for (std::size_t fi = 0; fi < table.fieldCount; ++fi) {
        const DropField& f = table.fields[fi];
        for (std::size_t k : EntriesToVisit(table, f, pick)) {
            // One working copy, put back after every entry: copying the
            // whole record for each entry would make the target crawl.
            RestoreEntry(image, copy, lastAt, lastWidth);
            lastAt = DropFieldEntryOffset(table, f, k);
            lastWidth = f.width;
            const std::string shown = FormatDropField(table, copy.data(), f, k);
            std::string error;
            const bool ok = ParseDropField(table, copy.data(), f, k, shown, &error);
            if (!HasEntry(table, f, k)) {
                FUZZ_CHECK(!ok && shown.empty(), "%s entry %zu beyond the field: \"%s\" accepted", f.name, k,
                           shown.c_str());
                CheckOnlyInside(image, copy, -1, 0, f.name);
                continue;
            }
            const long offset = DropFieldEntryOffset(table, f, k);
            CheckOnlyInside(image, copy, offset, f.width, f.name);
            const auto at = static_cast<std::size_t>(offset);  // an entry the field has: not -1
            if (!ok) {
                FUZZ_CHECK(std::memcmp(copy.data() + at, image.data() + at, f.width) == 0,
                           "refused %s changed the record", f.name);
                const bool outOfRange = (f.type == DropFieldType::kByte || f.type == DropFieldType::kBool) &&
                                        image[at] > f.maxValue;
                bool notANumber = false;
                if (f.type == DropFieldType::kDouble) {
                    uint64_t bits = 0;
                    for (std::size_t i = 8; i-- > 0;) bits = bits << 8 | image[at + i];  // high byte first
                    double d;
                    std::memcpy(&d, &bits, sizeof d);
                    notANumber = !std::isfinite(d);
                }
                FUZZ_CHECK(outOfRange || notANumber, "%s entry %zu: its own text \"%s\" refused: %s", f.name, k,
                           shown.c_str(), error.c_str());
                continue;
            }
            for (std::size_t i = 0; i < f.width; ++i) {
                if (copy[at + i] == image[at + i]) continue;
                // Only a corrupt length byte is put right.
                FUZZ_CHECK(f.type == DropFieldType::kText && i == 0 && image[at] > f.width - 1 &&
                               copy[at] == f.width - 1,
                           "%s entry %zu: text \"%s\" parsed back changed byte %zu of the entry", f.name, k,
                           shown.c_str(), i);
            }
        }
    }
}

// A value the way the tool gets it: the text as typed.
void CheckAssignment(const DropFieldTable& table, const std::vector<uint8_t>& image, Reader& in) {
    const DropField& f = table.fields[in.Byte() % table.fieldCount];
    const std::size_t k = in.Byte() % (std::size_t{f.count} + 2);
    const std::string value = in.Text(in.Byte());
    std::vector<uint8_t> copy = image;
    std::string error;
    const bool ok = ParseDropField(table, copy.data(), f, k, value, &error);
    if (!ok) {
        FUZZ_CHECK(copy == image, "refused value for %s changed the record", f.name);
        FUZZ_CHECK(!error.empty(), "refused value for %s without a reason", f.name);
        return;
    }
    FUZZ_CHECK(HasEntry(table, f, k), "%s entry %zu beyond the field accepted a value", f.name, k);
    const long at = DropFieldEntryOffset(table, f, k);
    CheckOnlyInside(image, copy, at, f.width, f.name);
    const std::string shown = FormatDropField(table, copy.data(), f, k);
    switch (f.type) {
        case DropFieldType::kText:
            FUZZ_CHECK(shown == value, "%s set to %zu characters reads %zu", f.name, value.size(), shown.size());
            break;
        case DropFieldType::kByte:
        case DropFieldType::kBool:
        case DropFieldType::kInt32: {
            bool bad = true;
            const int32_t v = StrToInt(value, &bad);
            FUZZ_CHECK(!bad, "%s took \"%s\", which is no number", f.name, value.c_str());
            FUZZ_CHECK(shown == std::to_string(v), "%s set to \"%s\" reads \"%s\"", f.name, value.c_str(),
                       shown.c_str());
            if (f.type != DropFieldType::kInt32)
                FUZZ_CHECK(v >= 0 && v <= f.maxValue, "%s took %d beyond 0..%u", f.name, v, f.maxValue);
            break;
        }
        case DropFieldType::kDouble: {
            double want = 0, got = 0;
            std::from_chars(value.data(), value.data() + value.size(), want);
            std::from_chars(shown.data(), shown.data() + shown.size(), got);
            FUZZ_CHECK(std::memcmp(&want, &got, sizeof want) == 0, "%s set to \"%s\" reads \"%s\"", f.name,
                       value.c_str(), shown.c_str());
            break;
        }
    }
}

// ---- typed setters ----

template <typename Record>
struct Setter {
    const char* field;
    bool indexed;  // takes an entry number first
    // Sets the field (entry k) from the input; returns false when the getter
    // does not give back what was set, or for an entry the field does not
    // have, anything but an empty text.
    bool (*apply)(Record& r, std::size_t k, bool exists, Reader& in);
};

template <typename T>
bool Same(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

#define TEXT_SETTER(R, Name, Cap)                                        \
    {#Name, false, [](R& r, std::size_t, bool, Reader& in) {             \
         const std::string v = in.Text(in.Byte());                       \
         r.Set##Name(v);                                                 \
         return r.Name() == v.substr(0, Cap);                            \
     }}
#define VALUE_SETTER(R, Name, Read)                                      \
    {#Name, false, [](R& r, std::size_t, bool, Reader& in) {             \
         const auto v = Read;                                            \
         r.Set##Name(v);                                                 \
         return Same(r.Name(), v);                                       \
     }}
#define LIST_SETTER(R, Name, Cap)                                        \
    {#Name, true, [](R& r, std::size_t k, bool exists, Reader& in) {     \
         const std::string v = in.Text(in.Byte());                       \
         r.Set##Name(k, v);                                              \
         return r.Name(k) == (exists ? v.substr(0, Cap) : std::string()); \
     }}

const Setter<DoorInfoRecord> kInfoSetters[] = {
    TEXT_SETTER(DoorInfoRecord, UserName, 30),
    TEXT_SETTER(DoorInfoRecord, StatusRow2Text, 170),
    TEXT_SETTER(DoorInfoRecord, ConferenceAccess, 7),
    VALUE_SETTER(DoorInfoRecord, ScreenLines, in.Byte()),
    VALUE_SETTER(DoorInfoRecord, SecurityLevel, in.Byte()),
    VALUE_SETTER(DoorInfoRecord, UploadCount, static_cast<int32_t>(in.U32())),
    VALUE_SETTER(DoorInfoRecord, DownloadCount, static_cast<int32_t>(in.U32())),
    VALUE_SETTER(DoorInfoRecord, UploadAmount, in.Double()),
    VALUE_SETTER(DoorInfoRecord, DownloadAmount, in.Double()),
    VALUE_SETTER(DoorInfoRecord, SecondsLeft, static_cast<int32_t>(in.U32())),
    VALUE_SETTER(DoorInfoRecord, DirSetIndex, in.Byte()),
    VALUE_SETTER(DoorInfoRecord, SysopChatted, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, CarrierLost, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, FlagS, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, FlagC, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, StatusLineOn, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, CaptureOn, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, FlagF, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, ChatRequested, (in.Byte() & 1) != 0),
    TEXT_SETTER(DoorInfoRecord, TerminalType, 3),
    VALUE_SETTER(DoorInfoRecord, LocalSession, (in.Byte() & 1) != 0),
    VALUE_SETTER(DoorInfoRecord, ConnectSpeed, static_cast<int32_t>(in.U32())),
};

const Setter<NodeConfigRecord> kNodeSetters[] = {
    TEXT_SETTER(NodeConfigRecord, DropDir, 255),
    TEXT_SETTER(NodeConfigRecord, CaptureDir, 121),
    VALUE_SETTER(NodeConfigRecord, ComIrq, in.Byte()),
    TEXT_SETTER(NodeConfigRecord, ComVectorText, 3),
    TEXT_SETTER(NodeConfigRecord, ComBaseText, 6),
    VALUE_SETTER(NodeConfigRecord, ComPort, in.Byte()),
    VALUE_SETTER(NodeConfigRecord, StatusTextColor, in.Byte()),
    VALUE_SETTER(NodeConfigRecord, StatusBackColor, in.Byte()),
    VALUE_SETTER(NodeConfigRecord, StatusAlertColor, in.Byte()),
    VALUE_SETTER(NodeConfigRecord, LocalAnsiColorOff, (in.Byte() & 1) != 0),
    LIST_SETTER(NodeConfigRecord, SysopMacros, NodeConfigRecord::kTextMax),
    LIST_SETTER(NodeConfigRecord, TextDirs, NodeConfigRecord::kDirMax),
    LIST_SETTER(NodeConfigRecord, DoorDirs, NodeConfigRecord::kDirMax),
};

template <typename Record, std::size_t N>
void CheckSetter(const DropFieldTable& table, const Setter<Record> (&setters)[N], const std::vector<uint8_t>& image,
                 Reader& in) {
    const Setter<Record>& s = setters[in.Byte() % N];
    const DropField* f = FindDropField(table, s.field);
    FUZZ_CHECK(f != nullptr, "no field %s in the table", s.field);
    const std::size_t k = s.indexed ? in.Byte() : 0;
    // A list entry the field does not have (a macro past the twentieth, a
    // directory past the record's end) is not set at all.
    const bool exists = HasEntry(table, *f, k);
    Record r;
    std::memcpy(r.Bytes(), image.data(), image.size());
    FUZZ_CHECK(s.apply(r, k, exists, in), "%s entry %zu does not read back what was set", s.field, k);
    const std::vector<uint8_t> after(r.Bytes(), r.Bytes() + r.Size());
    CheckOnlyInside(image, after, exists ? DropFieldEntryOffset(table, *f, k) : -1, f->width, s.field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t cfg = in.Byte();
    const DropFieldTable& table = (cfg & 1) ? kNodeConfigFields : kDoorInfoFields;
    const std::size_t shortBy = (cfg & 2) ? 1 + in.Byte() : 0;
    // The image: the given bytes over and over (none given: all zero).
    std::size_t given = in.Byte() | std::size_t{in.Byte()} << 8;
    const std::string pattern = in.Text(given);
    std::vector<uint8_t> image(table.recordSize, 0);
    if (!pattern.empty())
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(pattern[i % pattern.size()]);

    CheckFileRoundTrip(table, image, shortBy);
    CheckFormatParse(table, image, static_cast<uint8_t>(given));
    while (in.More()) {
        if (in.Byte() & 1) {
            CheckAssignment(table, image, in);
        } else if (&table == &kDoorInfoFields) {
            CheckSetter(table, kInfoSetters, image, in);
        } else {
            CheckSetter(table, kNodeSetters, image, in);
        }
    }
    return 0;
}
