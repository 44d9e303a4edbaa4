#pragma once
// Inside the host lines: whether a hang-up signal has arrived.
#include "platform/lines/host_line.h"
