// dropfile: create, show and change the BBS drop files CONFIG.<node> and
// SXDOOR.<node> by field name, for sysops setting up a node and for tests.
//
//   dropfile create [--zero] FILE [Field=Value ...]
//   dropfile show FILE
//   dropfile set FILE Field=Value ...
//   dropfile from DOOR32.SYS|DOOR.SYS --node N --bbs DIR ...  (bridge/dropfile_from.h)
//
// FILE is a path on this machine. Which record it holds follows from its name
// (CONFIG.* or SXDOOR.*) and its length (10000 or 1453 bytes). Table fields
// take an index: TextDirs[0]=/srv/bbs/text. A failed change leaves the file
// as it was.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dropfile_from.h"
#include "bridge/replace_file.h"
#include "core/strings.h"
#include "door/session/drop_files.h"
#include "platform/host/visible_text.h"
#include "platform/screen/local_message.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0, kExitError = 1, kExitUsage = 2;

constexpr const char kUsage[] =
    "usage: dropfile create [--zero] FILE [Field=Value ...]\n"
    "       dropfile show FILE\n"
    "       dropfile set FILE Field=Value ...\n"
    "       dropfile from DOOR32.SYS|DOOR.SYS --node N --bbs DIR [--template CONFIG] [--line SETTING]\n"
    "       dropfile from DOOR32.SYS|DOOR.SYS --node N --bbs DIR --time-back\n"
    "FILE is CONFIG.<node> or SXDOOR.<node>; table fields take an index, e.g. TextDirs[0]=DIR.\n"
    "create makes a record for a remote caller on the node's COM port; LocalSession=1 for a local test.\n"
    "from writes CONFIG.<N> and SXDOOR.<N> from another BBS's drop file and prints the COMn setting.\n"
    "See dropfile(1).\n";

void Usage() { std::fputs(kUsage, stderr); }

int Fail(const std::string& message) {
    const std::string line = "dropfile: " + platform::VisibleText(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return kExitError;
}

// The record a file's name announces, or nullptr.
const DropFieldTable* TableByName(const fs::path& file) {
    const std::string base = UpperCase(file.filename().string());
    if (base.starts_with("CONFIG.")) return &kNodeConfigFields;
    if (base.starts_with("SXDOOR.")) return &kDoorInfoFields;
    return nullptr;
}

const DropFieldTable* TableBySize(std::size_t size) {
    if (size == kNodeConfigFields.recordSize) return &kNodeConfigFields;
    if (size == kDoorInfoFields.recordSize) return &kDoorInfoFields;
    return nullptr;
}

// Only a regular file is read, and only when it has one of the two record
// sizes, so a directory or a device (/dev/zero) is refused at once instead of
// read without end. A symbolic link is read through.
bool ReadWhole(const fs::path& file, std::vector<uint8_t>* bytes, std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (!fs::exists(st)) {
        *error = "cannot read " + file.string() + ": no such file";
        return false;
    }
    if (fs::is_directory(st)) {
        *error = file.string() + " is a directory, not a drop file";
        return false;
    }
    if (!fs::is_regular_file(st)) {
        *error = file.string() + " is not a regular file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        *error = "cannot read " + file.string();
        return false;
    }
    if (!TableBySize(size)) {
        const DropFieldTable* byName = TableByName(file);
        *error = byName ? file.string() + ": " + std::to_string(size) + " bytes, but a " + byName->recordName +
                              " record is " + std::to_string(byName->recordSize) + " bytes"
                        : file.string() + ": " + std::to_string(size) +
                              " bytes is neither a CONFIG (10000) nor a SXDOOR (1453) record";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    bytes->assign(static_cast<std::size_t>(size), 0);
    in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
    if (!in || in.gcount() != static_cast<std::streamsize>(size)) {
        *error = "cannot read " + file.string();
        return false;
    }
    return true;
}

bool WriteWhole(const fs::path& file, const std::vector<uint8_t>& bytes, std::string* error) {
    return ReplaceFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

// Loads an existing drop file and tells which record it is.
bool Load(const fs::path& file, std::vector<uint8_t>* bytes, const DropFieldTable** table, std::string* error) {
    if (!ReadWhole(file, bytes, error)) return false;
    const DropFieldTable* byName = TableByName(file);
    const DropFieldTable* bySize = TableBySize(bytes->size());
    if (byName && bySize != byName) {
        *error = file.string() + ": " + std::to_string(bytes->size()) + " bytes, but a " + byName->recordName +
                 " record is " + std::to_string(byName->recordSize) + " bytes";
        return false;
    }
    *table = bySize;  // one of the two: ReadWhole takes no other size
    return true;
}

// "Name" or "Name[k]" = value, applied to the record image.
bool Assign(const DropFieldTable& table, std::vector<uint8_t>& bytes, std::string_view assignment,
            std::string* error) {
    const std::size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        *error = "expected Field=Value, got \"" + std::string(assignment) + "\"";
        return false;
    }
    std::string_view name = assignment.substr(0, eq);
    const std::string_view value = assignment.substr(eq + 1);
    std::size_t index = 0;
    bool indexed = false;
    if (const std::size_t open = name.find('['); open != std::string_view::npos) {
        if (!name.ends_with(']')) {
            *error = "bad field name \"" + std::string(name) + "\"";
            return false;
        }
        bool bad = false;
        const int32_t k = StrToInt(name.substr(open + 1, name.size() - open - 2), &bad);
        if (bad || k < 0) {
            *error = "bad index in \"" + std::string(name) + "\"";
            return false;
        }
        index = static_cast<std::size_t>(k);
        indexed = true;
        name = name.substr(0, open);
    }
    const DropField* field = FindDropField(table, name);
    if (!field) {
        *error = "no field \"" + std::string(name) + "\" in a " + table.recordName + " record";
        return false;
    }
    if (indexed != (field->count > 1)) {
        *error = field->count > 1 ? std::string(field->name) + " is a table: write " + field->name + "[0.." +
                                        std::to_string(field->count - 1) + "]=..."
                                  : std::string(field->name) + " takes no index";
        return false;
    }
    if (DropFieldEntryOffset(table, *field, index) < 0) {
        *error = std::string(field->name) + "[" + std::to_string(index) + "] lies beyond the record";
        return false;
    }
    std::string why;
    if (!ParseDropField(table, bytes.data(), *field, index, value, &why)) {
        *error = std::string(field->name) + ": " + why;
        return false;
    }
    return true;
}

bool AssignAll(const DropFieldTable& table, std::vector<uint8_t>& bytes, char** first, char** last,
               std::string* error) {
    for (char** a = first; a != last; ++a)
        if (!Assign(table, bytes, *a, error)) return false;
    return true;
}

// A record a sysop can start the door on: a remote caller on the node's COM
// port (LocalSession=1 makes it a local session, which leaves the port alone).
void Defaults(const DropFieldTable& table, std::vector<uint8_t>& bytes) {
    static const char* const kConfig[] = {"ComPort=1", "StatusTextColor=15", "StatusBackColor=1",
                                          "StatusAlertColor=12"};
    static const char* const kInfo[] = {"ScreenLines=24",  "SecurityLevel=10", "SecondsLeft=3600",
                                        "StatusLineOn=1",  "TerminalType=ANS", "LocalSession=0",
                                        "ConnectSpeed=38400", "ConferenceAccess=ALL"};
    std::string ignored;
    if (&table == &kNodeConfigFields)
        for (const char* a : kConfig) Assign(table, bytes, a, &ignored);
    else
        for (const char* a : kInfo) Assign(table, bytes, a, &ignored);
}

int Create(int argc, char** argv) {
    int i = 2;
    bool zero = false;
    if (i < argc && std::string_view(argv[i]) == "--zero") {
        zero = true;
        ++i;
    }
    if (i >= argc) {
        Usage();
        return kExitUsage;
    }
    const fs::path file = argv[i++];
    const DropFieldTable* table = TableByName(file);
    if (!table) return Fail(file.string() + ": the name must be CONFIG.<node> or SXDOOR.<node>");
    std::vector<uint8_t> bytes(table->recordSize, 0);
    if (!zero) Defaults(*table, bytes);
    std::string error;
    if (!AssignAll(*table, bytes, argv + i, argv + argc, &error)) return Fail(error);
    if (!WriteWhole(file, bytes, &error)) return Fail(error);
    return kExitOk;
}

int Show(int argc, char** argv) {
    if (argc != 3) {
        Usage();
        return kExitUsage;
    }
    std::vector<uint8_t> bytes;
    const DropFieldTable* table = nullptr;
    std::string error;
    if (!Load(argv[2], &bytes, &table, &error)) return Fail(error);
    for (std::size_t i = 0; i < table->fieldCount; ++i) {
        const DropField& f = table->fields[i];
        for (std::size_t k = 0; k < f.count; ++k) {
            std::string name = f.name;
            if (f.count > 1) name += "[" + std::to_string(k) + "]";
            // A value is shown, never obeyed: control bytes appear as \xNN.
            const std::string line =
                name + "=" + platform::VisibleText(FormatDropField(*table, bytes.data(), f, k)) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
    }
    return kExitOk;
}

int Set(int argc, char** argv) {
    if (argc < 4) {
        Usage();
        return kExitUsage;
    }
    const fs::path file = argv[2];
    std::vector<uint8_t> bytes;
    const DropFieldTable* table = nullptr;
    std::string error;
    if (!Load(file, &bytes, &table, &error)) return Fail(error);
    if (!AssignAll(*table, bytes, argv + 3, argv + argc, &error)) return Fail(error);
    if (!WriteWhole(file, bytes, &error)) return Fail(error);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage();
        return kExitUsage;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "create") return Create(argc, argv);
    if (command == "show") return Show(argc, argv);
    if (command == "set") return Set(argc, argv);
    if (command == "from") return DropfileFrom(argc, argv);
    Usage();
    return kExitUsage;
}
