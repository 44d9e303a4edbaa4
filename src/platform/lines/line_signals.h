#pragma once
// Inside the host lines: whether a hang-up signal has arrived.
namespace platform {

bool HangupSignalled();

}  // namespace platform
