#include "app/main_body.h"

#include <string>

#include "app/configure_menu.h"
#include "app/prefs.h"
#include "app/program_info.h"
#include "app/script_runner.h"
#include "app/selector_state.h"
#include "app/startup.h"
#include "door/input/color_write.h"
#include "door/input/file_display.h"
#include "door/output/color_writer.h"
#include "door/session/door_session.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/door_log.h"
#include "platform/host/env.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"

namespace {

constexpr std::string_view kCredit = "@X0Blogon styles for System/X";
constexpr std::string_view kBanner = "@X07-( @X03PelzoLogin v1.1 @X07@X0Blogon styles for System/X @X07)-";
constexpr std::string_view kSyntax = "Syntax: PelzoLog.Exe <Node> <Configure> (eg. Pelzolog 2 0)";
constexpr std::string_view kFarewell = "@X07Thank you for using PelzoLogin v1.1 @X0Blogon styles for System/X";
static_assert(kBanner.find(kCredit) != std::string_view::npos && kFarewell.ends_with(kCredit));

enum class RunMode { kConfigure, kLogon };

RunMode ModeOf(std::string_view argument) { return argument == "1" ? RunMode::kConfigure : RunMode::kLogon; }

void ReadRecord(const std::string& name, uint8_t* bytes, uint32_t size) {
    platform::RecordFile f;
    platform::CheckIo(platform::RecordOpenRead(f, name, size), "open", name);
    platform::CheckIo(platform::RecordRead(f, bytes), "read", name);
    platform::CheckIo(platform::RecordClose(f), "close", name);
}

// The caller picks a logon style; Enter stores it, Esc leaves it as it was.
void RunConfigureMode() {
    uint8_t choice = Selector.Pref.LogonType();
    ConfigureMenu(choice, Selector.SaveRequested);
    Selector.Pref.SetLogonType(choice);
    if (Selector.SaveRequested) SavePref(Selector.Pref);
    DoorWriteLn("");
    ShowMessage(kFarewell);
}

// The stored style picks the script; Ask, and any value the door never
// writes, asks the caller.
void RunLogonMode() {
    const uint8_t style = Selector.Pref.LogonType();
    if (style >= kLogonNormal && style <= kLogonQuick) RunLogonScript(style);
    else AskLogonStyle();
}

void RemoveMessageFile() {
    if (!Selector.MessageFile.empty()) platform::DosDelete(Selector.MessageFile);  // the exit code stands
    Selector.MessageFile.clear();
}

int RunMainBody() {
    DoorWriteLn("");
    DoorWriteColorLn(kBanner);
    Selector.NodeText = platform::ParamStr(1);
    if (platform::ParamCount() != 2) {
        ShowMessage(kSyntax);
        DoorStartupFailed("wrong command line, the syntax line shown");
    }
    ReadDropFiles(Selector.NodeText);
    FindOrCreatePref(Selector.DoorInfo.UserName());
    switch (ModeOf(platform::ParamStr(2))) {
        case RunMode::kConfigure:
            RunConfigureMode();
            platform::DoorLogEndHow("configure menu done");
            break;
        case RunMode::kLogon:
            RunLogonMode();
            platform::DoorLogEndHow("logon done");
            break;
    }
    return 0;
}

// The start's log line: the command line and every COMn setting there is,
// which together say which caller's line the door was given.
std::string StartEvent() {
    std::string event = "start:";
    for (int i = 1; i <= platform::ParamCount(); ++i) event += " " + platform::ParamStr(i);
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "COM" + std::to_string(n);
        const std::string setting = platform::GetEnv(name);
        if (!setting.empty()) event += ", " + name + "=" + setting;
    }
    return event;
}

}  // namespace

void ReadDropFiles(std::string_view nodeText) {
    // SYSTEM is used as it stands: a trailing backslash gives a doubled
    // separator, which names the same file.
    const std::string config = platform::GetEnv("System") + "\\Config." + std::string(nodeText);
    ReadRecord(config, Selector.NodeConfig.Bytes(), NodeConfigRecord::kSize);
    const std::string info = Selector.NodeConfig.DropDir() + "\\Sxdoor." + std::string(nodeText);
    ReadRecord(info, Selector.DoorInfo.Bytes(), DoorInfoRecord::kSize);
}

void ShowMessage(std::string_view text) {
    // A name of this run's own: two doors started on one node at once each
    // show and delete their own file.
    const std::string stem = "stdout." + Selector.NodeText;
    std::string name;
    platform::TextFile out;
    platform::CheckIo(platform::TextCreateUnique(out, stem, &name), "create", stem);
    platform::CheckIo(platform::TextWriteLn(out, text), "write", name);
    platform::CheckIo(platform::TextClose(out), "close", name);

    // A session that ends while the message waits at its More prompt (the
    // caller hung up) must not leave the file behind.
    static bool handlerAdded = false;
    if (!handlerAdded) {
        platform::AddExitHandler(RemoveMessageFile);
        handlerAdded = true;
    }
    Selector.MessageFile = name;
    DoorDisplayFile(name, false);
    Selector.MessageFile.clear();
    platform::CheckIo(platform::DosDelete(name), "delete", name);
}

int PelzoMain(int argc, char** argv) {
    if (AnswerProgramInfo(argc, argv)) return 0;
    platform::SetCommandLine(argc, argv);
    platform::DoorLogBegin("pelzolog", platform::ParamStr(1));
    platform::DoorLog(StartEvent());
    SystemStartup();
    platform::DosExit(RunMainBody());
}
