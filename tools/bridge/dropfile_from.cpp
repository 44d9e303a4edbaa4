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
#include "core/strings.h"
#include "door/session/drop_files.h"
#include "platform/dos/files.h"
#include "platform/lines/inherited_fd.h"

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
    bool timeBack = false;
};

int Usage() {
    std::fputs(
        "usage: dropfile from DOOR32.SYS|DOOR.SYS --node N --bbs DIR [--template CONFIG]\n"
        "       dropfile from DOOR32.SYS|DOOR.SYS --node N --bbs DIR --time-back\n",
        stderr);
    return kExitUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "dropfile: %s\n", message.c_str());
    return kExitError;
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
        } else if (a == "--time-back") {
            o.timeBack = true;
        } else if (o.dropFile.empty() && !a.starts_with("--")) {
            o.dropFile = a;
        } else {
            return std::nullopt;
        }
    }
    if (o.dropFile.empty() || o.node == 0 || o.bbs.empty()) return std::nullopt;
    if (o.timeBack && !o.templateFile.empty()) return std::nullopt;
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

// The handle must be there in this process, which the door inherits from.
bool CheckHandle(const Options& o, const BbsCall& call, std::string* error) {
    if (call.line == CallerLineKind::kStdio) return true;
    const platform::InheritedFdKind kind = platform::InspectInheritedFd(call.handle);
    const std::string at = o.dropFile + " line " + std::to_string(kHandleLine) + ": ";
    const std::string expected = call.line == CallerLineKind::kTelnet ? "the caller's telnet socket"
                                                                      : "the caller's serial line";
    if (kind == platform::InheritedFdKind::kNotOpen) {
        *error = at + "expected " + expected + ", but handle " + std::to_string(call.handle) + " is not open";
        return false;
    }
    if (call.line == CallerLineKind::kTelnet && kind != platform::InheritedFdKind::kSocket) {
        *error = at + "expected " + expected + ", but handle " + std::to_string(call.handle) + " is not a socket";
        return false;
    }
    return true;
}

std::string ComSetting(const BbsCall& call) {
    switch (call.line) {
        case CallerLineKind::kTelnet: return "telnet:fd:" + std::to_string(call.handle);
        case CallerLineKind::kSerial: return "fd:" + std::to_string(call.handle);
        case CallerLineKind::kStdio: break;
    }
    return "stdio";
}

void FillDoorInfo(const BbsCall& call, DoorInfoRecord* info) {
    info->SetUserName(call.userName);
    info->SetStatusRow2Text(call.aboutCaller);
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
    if (!ReadText(o.dropFile, bytes)) return Fail(o.dropFile + ": cannot read it");
    std::string error;
    if (!ParseBbsDropFile(o.dropFile, *bytes, call, &error)) return Fail(error);
    return kExitOk;
}

int WriteDoorFiles(const Options& o) {
    std::string bytes;
    BbsCall call;
    if (int rc = LoadCall(o, &bytes, &call); rc != kExitOk) return rc;
    std::string error;
    if (!CheckHandle(o, call, &error)) return Fail(error);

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

    DoorInfoRecord info;
    FillDoorInfo(call, &info);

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

    const std::string line = "COM" + std::to_string(comPort) + "=" + ComSetting(call) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return kExitOk;
}

int CopyTimeBack(const Options& o) {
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
    if (updated == bytes) return kExitOk;
    // Beside the file and moved over it, so the BBS never reads half a file.
    fs::path temp = o.dropFile;
    temp += ".pelzo-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(updated.data(), static_cast<std::streamsize>(updated.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return Fail(o.dropFile + ": cannot write the time back");
        }
    }
    std::error_code ec;
    fs::permissions(temp, fs::status(o.dropFile, ec).permissions(), ec);
    fs::rename(temp, o.dropFile, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Fail(o.dropFile + ": cannot write the time back");
    }
    return kExitOk;
}

}  // namespace

int DropfileFrom(int argc, char** argv) {
    const std::optional<Options> o = ParseOptions(argc, argv);
    if (!o) return Usage();
    if (!fs::is_directory(o->bbs)) return Fail(o->bbs.string() + ": not a directory (--bbs)");
    return o->timeBack ? CopyTimeBack(*o) : WriteDoorFiles(*o);
}
