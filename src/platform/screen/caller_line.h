#pragma once
// The caller's line, as the COMn variables name it (the session's own port
// is not known yet when the display starts, so every COMn counts).
namespace platform {

bool FdIsCallersLine(int fd);
// Some COMn is "stdio": standard input and output are the caller's.
bool StdioLineConfigured();

}  // namespace platform
