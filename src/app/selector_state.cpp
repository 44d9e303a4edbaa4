#include "app/selector_state.h"

constinit SelectorState Selector;

void ResetSelectorState() { Selector = SelectorState{}; }
