// A stand-in for the door on a telnet caller's line, for telnet_test.sh: it
// drives COM1 through the virtual serial card by its registers, as a polling
// UART driver would, so the caller's bytes pass the card and the telnet line
// exactly as the door's will. With COM1=listen:PORT it waits for the caller,
// sends a known text with an FF byte in it, writes every byte it receives
// to OUTFILE in hex (one per line), and ends at carrier loss.
//
//   telnet_probe OUTFILE [SECONDS]    exit 0 at carrier loss, 2 no line,
//                                     3 no carrier loss within SECONDS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hw/uart_16550.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "platform/pump/port_line.h"

namespace {

constexpr uint16_t kBase = 0x3F8;  // COM1's card

uint8_t Reg(uint16_t offset) { return platform::IoRead(kBase + offset); }
void SetReg(uint16_t offset, uint8_t value) { platform::IoWrite(kBase + offset, value); }

// The text sent at connect: an FF between two markers, then CR LF.
const uint8_t kGreeting[] = {'P', 'R', 'O', 'B', 'E', '<', 0xFF, '>', '\r', '\n'};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: telnet_probe OUTFILE [SECONDS]\n");
        return 1;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;

    // The port's line first, as a driver's open does (listen: waits here for
    // the caller); then 115200 8N1, FIFOs on, DTR and RTS up, no interrupts.
    platform::OpenPortLine(kBase);
    SetReg(uart::LCR, uart::LCR_DLAB);
    SetReg(uart::DLL, 1);
    SetReg(uart::DLM, 0);
    SetReg(uart::LCR, uart::LCR_WLEN8);
    SetReg(uart::IER, 0);
    if (Reg(uart::IER) == 0xFF) {
        std::fprintf(out, "NO LINE\n");
        std::fclose(out);
        return 2;
    }
    SetReg(uart::FCR, uart::FCR_ENABLE_FIFO | uart::FCR_CLEAR_RCVR | uart::FCR_CLEAR_XMIT);
    SetReg(uart::MCR, uart::MCR_DTR | uart::MCR_RTS);
    std::fprintf(out, "CONNECTED\n");
    std::fflush(out);

    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Fill the transmit FIFO whenever it is empty.
        if (sent < sizeof kGreeting && (Reg(uart::LSR) & uart::LSR_THRE)) {
            for (int i = 0; i < uart::FIFO_SIZE && sent < sizeof kGreeting; ++i) SetReg(uart::THR, kGreeting[sent++]);
        }
        // Everything received first, so keys typed just before the caller
        // hung up are not lost; then the carrier.
        bool any = false;
        while (Reg(uart::LSR) & uart::LSR_DR) {
            std::fprintf(out, "%02X\n", Reg(uart::RBR));
            any = true;
        }
        if (any) std::fflush(out);
        if (!(Reg(uart::MSR) & uart::MSR_DCD)) {
            std::fprintf(out, "CARRIER LOST\n");
            std::fclose(out);
            return 0;
        }
        if (!any) platform::IdleWait(100);
    }
    std::fprintf(out, "TIMEOUT\n");
    std::fclose(out);
    return 3;
}
