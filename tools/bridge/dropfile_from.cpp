#include "bridge/dropfile_from.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bbs_drop_files.h"
#include "bridge/replace_file.h"
#include "core/strings.h"
#include "door/session/drop_files.h"
#include "platform/host/cp437.h"
#include "platform/host/door_log.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/host/host_line.h"
#include "platform/host/inherited_fd.h"
#include "platform/host/signals.h"
#include "platform/host/visible_text.h"
#include "platform/screen/local_message.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0, kExitError = 1, kExitUsage = 2;
constexpr int kComPorts = 8;
constexpr int kHandleLine = 2;  // DOOR32.SYS: the line handle
constexpr const char* kTemplateName = "CONFIG.TPL";

struct Options {
    std::string dropFile;
    int node = 0;
    fs::path bbs;
    fs::path templateFile;
    std::string line;  // --line: the COMn setting the sysop chose
    bool timeBack = false;
};

int Usage() {
    std::fputs(
        "usage: dropfile from DOOR32.SYS|DOOR.SYS --node N --bbs DIR [--template CONFIG] [--line SETTING]\n"
        "       dropfile from DOOR32.SYS|DOOR.SYS --node N --bbs DIR --time-back\n",
        stderr);
    return kExitUsage;
}

// One line on standard error, made visible: a drop file's bytes (an escape
// sequence, a NUL) are shown, never obeyed or cut at. The log gets it too.
void Say(std::string_view kind, const std::string& message) {
    const std::string line = "dropfile: " + platform::VisibleText(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    platform::DoorLog(std::string(kind) + ": " + message);
}

// The drop file cannot be used for this call.
int Refuse(const std::string& message) {
    Say("refused", message);
    return kExitError;
}

// The door's own files cannot be read or written.
int Fail(const std::string& message) {
    Say("failed", message);
    return kExitError;
}

void Warn(const std::string& message) { Say("warning", message); }
void Note(const std::string& message) { Say("note", message); }

// A COMn value as --line takes it: the text of one environment variable.
bool PlainSetting(std::string_view setting) {
    if (setting.empty()) return false;
    return std::none_of(setting.begin(), setting.end(),
                        [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; });
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--node" && hasValue) {
            bool bad = false;
            const std::string_view text = argv[++i];
            const int32_t n = StrToInt(text, &bad);
            if (bad || n < 1 || n > 255 || text.find('$') != std::string_view::npos) return std::nullopt;
            o.node = n;
        } else if (a == "--bbs" && hasValue) {
            o.bbs = argv[++i];
        } else if (a == "--template" && hasValue) {
            o.templateFile = argv[++i];
        } else if (a == "--line" && hasValue) {
            o.line = argv[++i];
            if (!PlainSetting(o.line)) return std::nullopt;
        } else if (a == "--time-back") {
            o.timeBack = true;
        } else if (o.dropFile.empty() && !a.starts_with("--")) {
            o.dropFile = a;
        } else {
            return std::nullopt;
        }
    }
    if (o.dropFile.empty() || o.node == 0 || o.bbs.empty()) return std::nullopt;
    if (o.timeBack && (!o.templateFile.empty() || !o.line.empty())) return std::nullopt;
    return o;
}

bool ReadText(const std::string& file, std::string* bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// What a DOS or runtime error code means for a drop file a sysop names.
std::string Problem(int code) {
    switch (code) {
        case platform::kDosFileNotFound: return "not found";
        case platform::kDosPathNotFound: return "its directory does not exist";
        case platform::kDosAccessDenied: return "access denied";
        case platform::kRunReadPastEof: return "shorter than one record";
        case platform::kHostStaleHandle: return "stale file handle on a network file system";
        default: return "error " + std::to_string(code);
    }
}

int32_t ToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
uint8_t ToByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

const char* StdinKind(platform::InheritedFdKind kind) {
    switch (kind) {
        case platform::InheritedFdKind::kTerminal: return "a terminal";
        case platform::InheritedFdKind::kSocket: return "a socket";
        default: return nullptr;
    }
}

// The COMn setting that reaches the caller: the one the sysop gave with
// --line, else the handle, which must be there in this process (the door
// inherits from it). A BBS that runs its doors on a pty (ENiGMA) writes a
// telnet line with handle -1; the caller is then on standard input and
// output, as the terminal or socket found there shows.
bool CallerSetting(const Options& o, const BbsCall& call, std::string* setting, std::string* error) {
    if (!o.line.empty()) {
        *setting = o.line;
        return true;
    }
    if (call.line == CallerLineKind::kStdio) {
        *setting = "stdio";
        return true;
    }
    const platform::InheritedFdKind kind = platform::InspectInheritedFd(call.handle);
    const std::string at = o.dropFile + " line " + std::to_string(kHandleLine) + ": ";
    const std::string expected =
        call.line == CallerLineKind::kTelnet ? "the caller's telnet socket" : "the caller's serial line";
    const std::string handle = "handle " + std::to_string(call.handle);
    if (kind == platform::InheritedFdKind::kNotOpen) {
        const std::string gone = handle + (call.handle < 0 ? " names no descriptor" : " is not open");
        if (const char* onStdin = StdinKind(platform::InspectInheritedFd(0))) {
            *setting = "stdio";
            Note(at + gone + ", and standard input is " + onStdin +
                 ": the caller is taken to be on standard input and output (stdio)");
            return true;
        }
        *error = at + "expected " + expected + ", but " + gone +
                 (call.handle < 0 ? ", and standard input is no terminal or socket (name the line with --line)"
                                  : "");
        return false;
    }
    if (call.line == CallerLineKind::kTelnet && kind != platform::InheritedFdKind::kSocket) {
        *error = at + "expected " + expected + ", but " + handle + " is not a socket";
        return false;
    }
    *setting = (call.line == CallerLineKind::kTelnet ? "telnet:fd:" : "fd:") + std::to_string(call.handle);
    return true;
}

// Today's BBSes write names in UTF-8; the door's records hold code page 437,
// one byte a character. Bytes that are not UTF-8 are taken as CP437 already
// (an older BBS's file); a character CP437 lacks becomes "?".
std::string Cp437Text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = platform::Utf8SequenceAt(text, i, &cp);
        if (n <= 1) {
            out += text[i++];
            continue;
        }
        uint8_t ch = 0;
        out += platform::UnicodeToCp437(cp, &ch) ? static_cast<char>(ch) : '?';
        i += n;
    }
    return out;
}

// The caller's name as the record holds it, cut at the field's length (in
// CP437 every character is one byte, so the cut falls between characters),
// with a warning when it had to be cut.
std::string NameField(const Options& o, const BbsCall& call) {
    std::string name = Cp437Text(call.userName);
    if (name.size() <= DoorInfoRecord::kUserNameMax) return name;
    name.resize(DoorInfoRecord::kUserNameMax);
    std::string kept;
    for (char c : name) kept += platform::Cp437ToUtf8(static_cast<uint8_t>(c));
    Warn(o.dropFile + " line " + std::to_string(call.userNameLine) + ": the caller's name \"" + call.userName +
         "\" is longer than the " + std::to_string(DoorInfoRecord::kUserNameMax) +
         " characters the door keeps; it is cut to \"" + kept + "\"");
    return name;
}

// What in the file is odd but usable.
void WarnAboutCall(const Options& o, const BbsCall& call) {
    if (call.node != o.node)
        Warn(o.dropFile + " line " + std::to_string(call.nodeLine) + ": the node is " + std::to_string(call.node) +
             ", but --node is " + std::to_string(o.node) + "; the door runs as node " + std::to_string(o.node));
    if (call.secondsLeft < 0)
        Warn(o.dropFile + " line " + std::to_string(call.timeLeftLine) + ": the time left is negative (" +
             std::to_string(call.secondsLeft / 60) + " minutes); the door ends the session at once");
}

void FillDoorInfo(const Options& o, const BbsCall& call, DoorInfoRecord* info) {
    info->SetUserName(NameField(o, call));
    info->SetStatusRow2Text(Cp437Text(call.aboutCaller));
    info->SetConferenceAccess(call.conferences);
    info->SetScreenLines(ToByte(call.screenLines));
    info->SetSecurityLevel(ToByte(call.securityLevel));
    info->SetUploadCount(ToInt32(call.uploads));
    info->SetDownloadCount(ToInt32(call.downloads));
    info->SetSecondsLeft(ToInt32(call.secondsLeft));
    info->SetStatusLineOn(true);
    info->SetTerminalType(call.ansi ? "ANS" : "ASC");
    // The caller's line is always a host line here, never "no port".
    info->SetLocalSession(false);
    info->SetConnectSpeed(ToInt32(call.speed));
}

std::string NodeFile(const fs::path& dir, const char* base, int node) {
    return (dir / (std::string(base) + IntToStr(node))).string();
}

// Reads the BBS's file and the call in it.
int LoadCall(const Options& o, std::string* bytes, BbsCall* call) {
    if (!ReadText(o.dropFile, bytes)) return Refuse(o.dropFile + ": cannot read it");
    std::string error;
    if (!ParseBbsDropFile(o.dropFile, *bytes, call, &error)) return Refuse(error);
    return kExitOk;
}

int WriteDoorFiles(const Options& o) {
    std::string bytes;
    BbsCall call;
    if (int rc = LoadCall(o, &bytes, &call); rc != kExitOk) return rc;
    std::string error, setting;
    if (!CallerSetting(o, call, &setting, &error)) return Refuse(error);

    const fs::path templateFile = o.templateFile.empty() ? o.bbs / kTemplateName : o.templateFile;
    NodeConfigRecord config;
    if (int rc = ReadNodeConfig(templateFile.string(), config); rc != 0)
        return Fail(templateFile.string() + ": template CONFIG " + Problem(rc) +
                    " (make it with: dropfile create " + templateFile.string() +
                    " 'TextDirs[0]=DIR' 'DoorDirs[0]=DIR')");
    // The caller is reached through COMn's setting, on the card at COMn's
    // own address: the template's hardware settings would pick another card.
    const int comPort = config.ComPort() >= 1 && config.ComPort() <= kComPorts ? config.ComPort() : 1;
    config.SetComPort(static_cast<uint8_t>(comPort));
    config.SetComBaseText("");
    config.SetComVectorText("");
    config.SetComIrq(0);
    std::string bbsDir = fs::absolute(o.bbs).lexically_normal().string();
    if (bbsDir.size() > 1 && bbsDir.back() == '/') bbsDir.pop_back();
    if (config.DropDir().empty()) config.SetDropDir(bbsDir);
    if (config.CaptureDir().empty()) config.SetCaptureDir(bbsDir);

    WarnAboutCall(o, call);
    DoorInfoRecord info;
    FillDoorInfo(o, call, &info);

    // Both places are checked before either file is written.
    const std::string configName = NodeFile(bbsDir, "CONFIG.", o.node);
    const std::string infoName = config.DropDir() + "\\SXDOOR." + IntToStr(o.node);
    std::string host;
    if (int rc = platform::MapDosNameForCreate(configName, &host); rc != 0)
        return Fail(configName + ": " + Problem(rc));
    if (int rc = platform::MapDosNameForCreate(infoName, &host); rc != 0)
        return Fail(infoName + " (the template's DropDir): " + Problem(rc));
    if (int rc = WriteNodeConfig(configName, config); rc != 0) return Fail(configName + ": " + Problem(rc));
    if (int rc = WriteDoorInfo(infoName, info); rc != 0) return Fail(infoName + ": " + Problem(rc));

    const std::string assignment = "COM" + std::to_string(comPort) + "=" + setting;
    const std::string line = assignment + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    platform::DoorLog("start: " + o.dropFile + " for " + call.userName + ", " + assignment);
    return kExitOk;
}

int CopyTimeBack(const Options& o) {
    // This runs once the door has ended, often just as the BBS hangs up and
    // signals the door's group: a hang-up, terminate or interrupt signal is
    // then only recorded, so the time always goes back.
    platform::InstallEndSignalHandlers();
    platform::InstallLineSignals();
    std::string bytes;
    BbsCall call;
    if (int rc = LoadCall(o, &bytes, &call); rc != kExitOk) return rc;
    const std::string configName = NodeFile(o.bbs, "CONFIG.", o.node);
    NodeConfigRecord config;
    if (int rc = ReadNodeConfig(configName, config); rc != 0) return Fail(configName + ": " + Problem(rc));
    const std::string infoName = config.DropDir() + "\\SXDOOR." + IntToStr(o.node);
    DoorInfoRecord info;
    if (int rc = ReadDoorInfo(infoName, info); rc != 0) return Fail(infoName + ": " + Problem(rc));

    const std::string updated = WithTimeLeft(call, bytes, info.SecondsLeft());
    // Through a symbolic link, as the BBS may keep its file elsewhere.
    std::string error;
    if (updated != bytes && !ReplaceFile(o.dropFile, updated, &error))
        return Fail(error + " (the time left was not written back)");
    platform::DoorLog("end: " + std::to_string(std::max(info.SecondsLeft(), 0) / 60) +
                      " minutes left, written back into " + o.dropFile);
    return kExitOk;
}

}  // namespace

int DropfileFrom(int argc, char** argv) {
    const std::optional<Options> o = ParseOptions(argc, argv);
    if (!o) return Usage();
    platform::DoorLogBegin("dropfile", std::to_string(o->node), o->bbs.string());
    if (!fs::is_directory(o->bbs)) return Fail(o->bbs.string() + ": not a directory (--bbs)");
    return o->timeBack ? CopyTimeBack(*o) : WriteDoorFiles(*o);
}
