/*
 * Defines the selector's one shared state and its reset to defaults.
 */
#include "app/selector_state.h"

#include "core/constinit.h"

PELZO_CONSTINIT SelectorState Selector;

void ResetSelectorState() { Selector = SelectorState{}; }
