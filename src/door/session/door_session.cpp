#include "door/session/door_session.h"

#include <cstdio>
#include <string>

#include "comm/port.h"
#include "core/strings.h"
#include "door/session/clocks.h"
#include "door/session/session_state.h"
#include "door/session/status_line.h"
#include "platform/bios/ticks.h"
#include "platform/dos/child.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/door_log.h"
#include "platform/host/env.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/screen/console.h"
#include "platform/screen/local_message.h"
#include "platform/seat/seat.h"

namespace {

constexpr char kTitle[] =
    "PelzoDoor library v1.1 - door services for System/X bulletin boards";
constexpr std::size_t kTitleWidth = 75;
constexpr char kSquare = static_cast<char>(0xFE);  // CP437 small filled square

constexpr uint16_t kStartInBuffer = 2148, kStartOutBuffer = 4096;
constexpr uint16_t kSessionInBuffer = 1000, kSessionOutBuffer = 1000;
// Closing the port must neither restore the UART nor drop DTR and RTS: the
// modem keeps the line for the BBS.
constexpr uint16_t kKeepLineOptions = PortOptRestoreUart | PortOptDropLines;
constexpr uint16_t kDrainTicks = 100;

std::string Marked(std::string_view text) { return std::string{kSquare, ' '} + std::string(text); }

void WriteLocalLine(std::string_view text) {
    platform::ConWriteLine(text.data(), static_cast<int>(text.size()));
}

// The line below the error number: which COM port, which host line and why.
// A host line that could not be opened says so itself; otherwise nothing on
// the host stands behind the port the configuration names.
std::string PortFailureReason() {
    std::string reason = platform::HostLineFailure();
    if (!reason.empty()) return reason;
    const std::string port = "COM" + IntToStr(Session.NodeConfig.ComPort());
    switch (CommError) {
        case CommBadComIndex: return port + ": the serial layer knows COM1 to COM8 only";
        case CommNoUart: return port + ": no serial card answers at the port's base address";
        default: return port + ": the serial layer refused the port";
    }
}

[[noreturn]] void PortOpenFailed() {
    const std::string message = Marked("Failed to open port: " + IntToStr(CommError)) + "\r\n" + PortFailureReason();
    platform::LocalMessage(message);
    DoorStartupFailed(message);
}

std::string NodeText() { return IntToStr(Session.NodeNumber); }

// However the door ends, an ANSI caller's terminal gets its own colours back
// once, after the last text, rather than staying in the door's last colour.
constexpr std::string_view kResetColours = "\x1b[0m";

void ResetCallerColours() {
    if (Session.CallerColoursReset || !AnsiTerminal()) return;
    if (Session.Port == nullptr || Session.DoorInfo.LocalSession()) return;
    Session.CallerColoursReset = true;
    if (PortOutFree(Session.Port) < kResetColours.size()) PortDrain(Session.Port, kDrainTicks);
    for (char c : kResetColours) PortWriteChar(Session.Port, c);
}

// Text sent to the caller must not be lost, whatever way the program ends:
// the capture file's buffered text reaches the disk, and what is still queued
// for the caller gets the same time to leave as at a session end before the
// serial layer's exit handler closes the port.
void DoorExitHandler() {
    if (Session.CaptureOpen) {
        Session.CaptureOpen = false;
        platform::TextClose(Session.CaptureFile);  // the exit code is already chosen
    }
    ResetCallerColours();
    if (Session.Port != nullptr && !Session.DoorInfo.LocalSession()) PortDrain(Session.Port, kDrainTicks);
}

void SetUpPort() {
    const NodeConfigRecord& config = Session.NodeConfig;
    Session.Port = nullptr;
    const uint8_t index = static_cast<uint8_t>(config.ComPort() - 1);
    PortSetComDefaults(index, static_cast<uint16_t>(StrToInt(config.ComBaseText())), config.ComIrq(),
                       static_cast<uint8_t>(StrToInt(config.ComVectorText())));
    PortOpenAsIs(Session.Port, index, kStartInBuffer, kStartOutBuffer);
    if (CommError != 0) PortOpenFailed();
    PortClearOptions(Session.Port, kKeepLineOptions);
    PortSetDtr(Session.Port, true);
    PortSetRts(Session.Port, true);
    OpenDoorPort();
}

// A local session leaves the port alone. When COMn names a caller's line
// all the same, the sysop most likely meant a remote session: say so once.
void NoteUnusedLine() {
    const std::string port = "COM" + IntToStr(Session.NodeConfig.ComPort());
    const std::string setting = platform::GetEnv(port);
    if (setting.empty()) return;
    const std::string info = "SXDOOR." + NodeText();
    const std::string note = info + " is a local session (LocalSession 1), so " + port + "=" + setting +
                             " is not used; for a caller there: dropfile set " + info + " LocalSession=0";
    platform::LocalMessage(note);
    platform::DoorLog("warning: " + note);
}

void SetUpLocalScreen() {
    Session.LocalX = static_cast<uint8_t>(platform::ConWhereX());
    Session.LocalY = static_cast<uint8_t>(platform::ConWhereY());
    int left, top, right, bottom;
    platform::ConWindowRect(&left, &top, &right, &bottom);
    Session.BottomRow = static_cast<uint8_t>(bottom);

    const bool statusLine = Session.DoorInfo.StatusLineOn();
    platform::ConWindow(1, statusLine ? 3 : 1, platform::kScreenCols, Session.BottomRow);

    Session.StatusRefreshTick = Session.LastKeyTick = platform::BiosDayTicks();
    Session.TimeWarningGiven = false;

    if (statusLine) {
        DrawStatusLine();
        platform::ConGotoXY(Session.LocalX, Session.LocalY - 2);
    } else {
        platform::ConGotoXY(Session.LocalX, Session.LocalY - 1);
        platform::ConWriteChar('\r');
        platform::ConWriteChar('\n');
    }
    // The first colour write lands where the cursor stands.
    TrackConsoleCursor();
}

}  // namespace

void TrackConsoleCursor() {
    int top = 1;
    platform::ConWindowRect(nullptr, &top, nullptr, nullptr);
    int col = 1, row = 1;
    platform::ConWhere(&col, &row);
    Session.LocalX = static_cast<uint8_t>(col);
    Session.LocalY = static_cast<uint8_t>(row + top - 1);
}

std::string_view DoorTitleLine() {
    static const std::string title = [] {
        std::string t(kTitle);
        t.resize(kTitleWidth, ' ');
        return t;
    }();
    return title;
}

void DoorFatal(std::string_view message) {
    platform::ConClrScr();
    WriteLocalLine(DoorTitleLine());
    WriteLocalLine(std::string(kTitleWidth, '-'));
    platform::LocalMessage(message);
    DoorStartupFailed(message);
}

// The message is already on the local screen (and standard error headless);
// the log keeps it where a sysop looks later.
void DoorStartupFailed(std::string_view message) {
    platform::DoorLogFailure(message);
    platform::DosExit(kStartupFailedCode);
}

void DoorLibraryInit() {
    Session.SessionStartTick = platform::BiosDayTicks();
    static bool handlerInstalled = false;
    if (!handlerInstalled) {
        platform::AddExitHandler(DoorExitHandler);
        handlerInstalled = true;
    }
    DoorStartup();
}

void DoorStartup() {
    if (platform::ParamCount() < 1) DoorFatal("Usage  : DOORNAME <Node Number>");

    bool bad = false;
    const CountedString<80> nodeArg(platform::ParamStr(1));
    const int32_t node = StrToInt(nodeArg.View(), &bad);
    if (bad || node < 1 || node > 255) DoorFatal(Marked("Invalid Node Number!"));
    Session.NodeNumber = static_cast<uint8_t>(node);

    Session.BbsPath = platform::GetEnv("SYSTEM");
    if (!Session.BbsPath.Empty() && Session.BbsPath[Session.BbsPath.Length()] != '\\')
        Session.BbsPath.Append('\\');
    if (Session.BbsPath.Empty())
        DoorFatal(Marked("You Must have enviroment SYSTEM set to point to your bbs path!") + "\r\n" +
                  Marked("Example: SET SYSTEM=C:\\BBS\\") + "\r\n" +
                  Marked("On Linux: export SYSTEM=/srv/bbs   (the directory that holds CONFIG." + NodeText() + ")"));

    const std::string configTail = "\\CONFIG." + NodeText();
    const std::string configName = Session.BbsPath.Str() + configTail;
    if (!FileExists(configName))
        DoorFatal(Marked("File Not Found: " + UpperCase(Session.BbsPath.View()) + configTail));
    // Both drop files are opened for reading only: the door never writes
    // CONFIG.<node>, and SXDOOR.<node> only at the session end, by a write
    // of its own. A sysop's read-only file is read; the BBS may hold either
    // open meanwhile.
    const char* step = nullptr;
    int rc = ReadNodeConfig(configName, Session.NodeConfig, &step);
    platform::CheckIo(rc, step, configName);

    const std::string dropDir = Session.NodeConfig.DropDir();
    const std::string dropTail = "\\SXDOOR." + NodeText();
    const std::string infoName = dropDir + dropTail;
    if (!FileExists(infoName))
        DoorFatal(Marked("File Not Found: " + UpperCase(dropDir) + dropTail));
    // The step is read only after the call that sets it.
    rc = ReadDoorInfo(infoName, Session.DoorInfo, &step);
    platform::CheckIo(rc, step, infoName);
    // From here on a sysop can watch this node and use its keys from afar.
    platform::SeatOpen(Session.NodeNumber, dropDir);

    if (Session.DoorInfo.CaptureOn()) OpenCaptureFile();
    if (!Session.DoorInfo.LocalSession()) SetUpPort();
    if (Session.DoorInfo.LocalSession()) NoteUnusedLine();

    SetSessionTerminalMode(Session.DoorInfo.TerminalType() == "ANS" ? TerminalMode::Ansi : TerminalMode::Ascii);
    SetUpLocalScreen();
    // From here a hang-up or terminate signal in any wait ends the session
    // with the record written back.
    platform::SetSignalEndAction(DoorEndOnSignal);
}

void OpenDoorPort() {
    if (Session.DoorInfo.LocalSession()) return;
    if (Session.Port != nullptr) PortClose(Session.Port);
    PortOpenAsIs(Session.Port, static_cast<uint8_t>(Session.NodeConfig.ComPort() - 1), kSessionInBuffer,
                 kSessionOutBuffer);
    if (CommError != 0) PortOpenFailed();
    // A speed the serial layer refuses leaves the UART as it was; the door
    // goes on without a message.
    PortSetFormat(Session.Port, Session.DoorInfo.ConnectSpeed(), ParityNone, 8, 1);
    PortClearOptions(Session.Port, kKeepLineOptions);
    PortSetDtr(Session.Port, true);
    PortSetRts(Session.Port, true);
}

void OpenCaptureFile() {
    if (Session.CaptureOpen) return;
    const std::string name =
        Session.NodeConfig.CaptureDir() + "\\SXCAP" + NodeText() + ".CAP";
    int rc = FileExists(name) ? platform::TextAppend(Session.CaptureFile, name)
                              : platform::TextCreate(Session.CaptureFile, name);
    platform::CheckIo(rc, "open capture", name);
    Session.CaptureOpen = true;
}

void CloseCaptureFile() {
    if (!Session.CaptureOpen) return;
    Session.CaptureOpen = false;
    platform::CheckIo(platform::TextClose(Session.CaptureFile), "close", Session.CaptureFile.name);
}

void DoorShutdown() {
    // A child door still running has no caller any more.
    platform::EndChildProgram();
    CloseCaptureFile();
    Session.DoorInfo.SetSecondsLeft(TimeLeft());

    const std::string name = Session.NodeConfig.DropDir() + "\\SXDOOR." + NodeText();
    const char* step = nullptr;
    const int rc = WriteDoorInfo(name, Session.DoorInfo, &step);
    platform::CheckIo(rc, step, name);

    if (!Session.DoorInfo.LocalSession() && Session.Port != nullptr) {
        ResetCallerColours();
        PortDrain(Session.Port, kDrainTicks);
        PortClose(Session.Port);
    }
}

void DoorEndSession(std::string_view how) {
    if (!how.empty()) platform::DoorLogEndHow(how);
    else if (Session.DoorInfo.CarrierLost()) platform::DoorLogEndHow("carrier lost");
    else if (platform::TerminateRequested()) platform::DoorLogEndHow("terminate signal");
    else platform::DoorLogEndHow("session ended");
    DoorShutdown();
    platform::DosExit(0);
}

void DoorEndOnSignal() {
    if (platform::HangupSignalled()) {
        Session.DoorInfo.SetCarrierLost(true);
        DoorEndSession("hang-up signal (carrier lost)");
    }
    DoorEndSession();
}
