// The opener the cards use for their host lines.
#include "platform/pc/card_line.h"

namespace platform {
namespace {

struct CardLineState {
    CardLineOpener opener = nullptr;
};

// Set from a static initializer: nothing to construct first.
constinit CardLineState g;

}  // namespace

void SetCardLineOpener(CardLineOpener opener) { g.opener = opener; }

std::unique_ptr<HostLine> OpenCardLine(int comNumber) {
    return g.opener ? g.opener(comNumber) : OpenHostLine(comNumber);
}

}  // namespace platform
