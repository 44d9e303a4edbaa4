#include "app/attach_verb.h"
#include "app/main_body.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"

namespace {

// The hang-up and terminate handlers go in before any other part of the
// program runs (they only record the signal, and unblock both, so a signal
// that came while the BBS still held them blocked arrives now): a BBS that
// stops a door in its first moments gets the end it gets later, the
// caller's record written back and exit code 0. The attach program puts
// its own handlers over them.
[[gnu::constructor(101)]] void SignalHandlersFirst() { platform::InstallLineSignals(); }

}  // namespace

int main(int argc, char** argv) {
    if (IsAttachVerb(argc, argv)) return RunAttachVerb(argc, argv);
    return PelzoMain(argc, argv);
}
