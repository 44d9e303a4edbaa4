#include "app/main_body.h"

#include <string>

#include "app/prefs.h"
#include "app/program_info.h"
#include "app/selector_state.h"
#include "app/startup.h"
#include "door/output/color_writer.h"
#include "platform/dos/env.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"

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
    platform::CheckIo(platform::RecordOpen(f, name, size), "open", name);
    platform::CheckIo(platform::RecordRead(f, bytes), "read", name);
    platform::CheckIo(platform::RecordClose(f), "close", name);
}

// The caller picks and stores a logon style here once the configure menu
// exists; for now the preference found or created at start stands.
void RunConfigureMode() {}

// The caller's stored style selects the logon script once the script runner
// exists; for now the logon ends right after the preference step.
void RunLogonMode() {}

int RunMainBody() {
    DoorWriteLn("");
    DoorWriteColorLn(kBanner);
    Selector.NodeText = platform::ParamStr(1);
    if (platform::ParamCount() != 2) {
        ShowMessage(kSyntax);
        return 0;
    }
    ReadDropFiles(Selector.NodeText);
    FindOrCreatePref(Selector.DoorInfo.UserName());
    switch (ModeOf(platform::ParamStr(2))) {
        case RunMode::kConfigure: RunConfigureMode(); break;
        case RunMode::kLogon: RunLogonMode(); break;
    }
    return 0;
}

}  // namespace

std::string_view BannerText() { return kBanner; }
std::string_view SyntaxText() { return kSyntax; }
std::string_view FarewellText() { return kFarewell; }

void ReadDropFiles(std::string_view nodeText) {
    // SYSTEM is used as it stands: a trailing backslash gives a doubled
    // separator, which names the same file.
    const std::string config = platform::GetEnv("System") + "\\Config." + std::string(nodeText);
    ReadRecord(config, Selector.NodeConfig.Bytes(), NodeConfigRecord::kSize);
    const std::string info = Selector.NodeConfig.DropDir() + "\\Sxdoor." + std::string(nodeText);
    ReadRecord(info, Selector.DoorInfo.Bytes(), DoorInfoRecord::kSize);
}

void ShowMessage(std::string_view text) {
    const std::string name = "stdout." + Selector.NodeText;
    platform::TextFile out;
    platform::CheckIo(platform::TextCreate(out, name), "create", name);
    platform::CheckIo(platform::TextWriteLn(out, text), "write", name);
    platform::CheckIo(platform::TextClose(out), "close", name);

    // Shown as the file display shows a file of one screen: every line with
    // its colour codes, no pause.
    platform::TextFile in;
    platform::CheckIo(platform::TextOpenRead(in, name), "open", name);
    while (!platform::TextEof(in)) {
        std::string line;
        platform::CheckIo(platform::TextReadLine(in, &line), "read", name);
        DoorWriteColorLn(line);
    }
    platform::CheckIo(platform::TextClose(in), "close", name);
    platform::CheckIo(platform::DosDelete(name), "delete", name);
}

int PelzoMain(int argc, char** argv) {
    if (AnswerProgramInfo(argc, argv)) return 0;
    platform::SetCommandLine(argc, argv);
    SystemStartup();
    platform::DosExit(RunMainBody());
}
