/*
 * Writes a message to the local screen first, then, when standard error wants it too, gathers its
 * lines in one buffer for a single write.
 */
#include "platform/screen/local_message.h"

#include <unistd.h>

#include <string>

#include "platform/host/file_io.h"
#include "platform/host/visible_text.h"
#include "platform/screen/console.h"
#include "platform/screen/display.h"

namespace platform {

void LocalMessage(std::string_view text) {
    ConWriteLine(text.data(), static_cast<int>(text.size()));
    if (!MessagesToStderr()) return;
    std::string lines;
    for (;;) {
        const std::size_t end = text.find("\r\n");
        lines += VisibleText(text.substr(0, end));
        lines += '\n';
        // Leaves before the step below, where npos + 2 would wrap to 1; "a\r\nb" becomes "a\nb\n",
        // the last line needing no CR LF.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    (void)WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
}

}  // namespace platform
