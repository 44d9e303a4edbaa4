#include "app/script_runner.h"

#include "app/selector_state.h"
#include "core/control_chars.h"
#include "core/strings.h"
#include "door/input/color_write.h"
#include "door/input/door_child.h"
#include "door/input/file_display.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"
#include "door/session/sysop_notice.h"
#include "platform/dos/child.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/env.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"

namespace {

constexpr std::string_view kConfigFile = "PelzoLog.Cnf";
constexpr std::string_view kDoorCode = "@DOOR:";
constexpr std::string_view kTypeCode = "@TYPE:";
constexpr std::size_t kCommandTailMax = 126;
constexpr std::string_view kAskPrompt =
    "@X07(@X05N@X07)@X03ormal, @X07(@X05S@X07)@X03hortened or @X07(@X05Q@X07)@X03uick logon "
    "@X07(@X05N@X03/@X05s@X03/@X05q@X07)? ";

std::string DoorDir() { return SelectedDoorDir(Selector.NodeConfig, Selector.DoorInfo); }
std::string TextDir() { return SelectedTextDir(Selector.NodeConfig, Selector.DoorInfo); }

// Why the door cannot be run, as the sysop is told it; empty when it can be
// tried.
std::string DoorProblem(const std::string& program, const std::string& batch) {
    if (!platform::EnvDefined("Comspec")) return "COMSPEC is not set";
    if (std::string problem = platform::ChildProgramProblem("COMSPEC", program); !problem.empty()) return problem;
    if (!FileExists(batch)) return "no batch file " + batch;
    return "";
}

// The batch file name.Bat from the door directory, through the command
// interpreter, with the node argument as typed. The result is not looked
// at, and a door that cannot be run is passed over; the sysop is told why.
void RunDoor(const std::string& name) {
    // Host paths run longer than DOS's 79 characters; a path cut short would
    // name some other program (or none), so COMSPEC is taken whole.
    const std::string program = platform::GetEnv("Comspec");
    const std::string batch = DoorDir() + "\\" + name + ".Bat";
    const std::string tail = ("/C " + batch + " " + platform::ParamStr(1)).substr(0, kCommandTailMax);
    std::string why = DoorProblem(program, batch);
    if (why.empty() && DoorRunChild(program, tail, &why)) return;
    DoorSysopNotice("@DOOR:" + name + " not run: " + why);
}

char UpperKey(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string ScriptNameFor(std::string_view configFile, int n) {
    if (!FileExists(configFile)) return "error";
    platform::TextFile f;
    platform::CheckIo(platform::TextOpenRead(f, configFile), "open", configFile);
    std::string line;
    for (int i = 0; i < n; ++i) platform::CheckIo(platform::TextReadLine(f, &line), "read", configFile);
    platform::CheckIo(platform::TextClose(f), "close", configFile);
    return line;
}

bool TakeScriptCode(String255& line, std::string_view code, std::string* name) {
    const std::string_view text = line.View();
    const std::size_t at = text.find(code);
    if (at == std::string_view::npos) return false;
    const std::size_t nameStart = at + code.size();
    std::size_t close = text.find('@', nameStart);
    if (close == std::string_view::npos) close = text.size();
    *name = std::string(text.substr(nameStart, close - nameStart));
    String255 rest(text.substr(0, at));
    if (close < text.size()) rest.Append(text.substr(close + 1));
    line = rest;
    return true;
}

void RunLogonScript(int32_t style) {
    const std::string script = ScriptNameFor(kConfigFile, style);
    // A configuration without a line for this style names no script; an
    // empty name must not be taken as the console, so it is a missing file.
    if (script.empty())
        platform::RuntimeError(platform::kDosFileNotFound,
                               "open script of line " + IntToStr(style) + " of " + std::string(kConfigFile));
    platform::TextFile f;
    platform::CheckIo(platform::TextOpenRead(f, script), "open", script);
    while (!platform::TextEof(f)) {
        std::string text;
        platform::CheckIo(platform::TextReadLine(f, &text), "read", script);
        String255 line(text);
        std::string name;
        if (TakeScriptCode(line, kDoorCode, &name)) RunDoor(name);
        if (TakeScriptCode(line, kTypeCode, &name)) DoorDisplayFile(TextDir() + "\\" + name, false);
        DoorWriteColorLn(line.View());
    }
    platform::CheckIo(platform::TextClose(f), "close", script);
}

void AskLogonStyle() {
    DoorWriteLn("");
    DoorWriteColor(kAskPrompt);
    char key = 0;
    do {
        key = UpperKey(DoorReadKey());
    } while (key != kEnter && key != 'S' && key != 'Q' && key != 'N');
    switch (key) {
        case 'Q':
            DoorWriteLn("Quick!");
            RunLogonScript(3);
            break;
        case 'S':
            DoorWriteLn("Short!");
            RunLogonScript(2);
            break;
        default:
            DoorWriteLn("Normal");
            RunLogonScript(1);
            break;
    }
}
