#pragma once
// A fresh heap budget for the next test, through the heap's own calls.
namespace platform {

// Whatever the tests before left allocated no longer counts.
void HeapReset();

}  // namespace platform
