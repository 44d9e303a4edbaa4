#include "app/selector_state.h"

SelectorState Selector;

void ResetSelectorState() { Selector = SelectorState{}; }
