#pragma once
// The sysop's seat: every running door offers its local screen and keyboard
// on a Unix-domain socket of its node, so that a sysop can watch a headless
// node and use its local keys with `pelzolog --attach <node>`.
//
// The socket lives in the directory named by PELZO_RUN, or, with that unset,
// in the node's drop directory; PELZO_RUN=off offers none. Only the user the
// door runs as and root may attach, and the attach program trusts only a
// door of its own user (or, for root, of the drop files' owner).
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Where the seat of a node is. With PELZO_RUN unset the drop directory (a
// DOS name) is the place; an empty result means no seat (off, or a drop
// directory that does not exist).
bool SeatUsesDropDir();
std::string SeatSocketPath(uint8_t node, std::string_view dropDirDos);

// The door's side. SeatOpen creates the socket (replacing a stale one left
// by a door that was killed) and closes it at the program's end; a failure
// leaves the door without a seat, told on standard error when headless.
void SeatOpen(uint8_t node, std::string_view dropDirDos);
bool SeatIsOpen();
// Every key poll: takes new viewers and their keys, sends due screens.
void SeatPoll();
// After every change of the screen: a long burst of output still reaches
// the viewers now and then. Nothing but a test when nobody watches.
void SeatAfterChange();
// Sends the last screen and hangs up on every viewer; removes the socket.
void SeatClose();
int SeatViewerCount();  // viewers that have said hello

// The attach program: shows the door's screen on this terminal and sends
// the sysop's keys until the sysop detaches or the door ends. Returns the
// exit code; messages go to standard error before and after the display.
// Only a door of this user is trusted, or for root a door of the user that
// owns the node's drop files (SXDOOR.<node> in dropDirDos, when known): to
// anything else listening there it sends nothing and says why.
int SeatAttach(const std::string& socketPath, uint8_t node, std::string_view dropDirDos);

}  // namespace platform
