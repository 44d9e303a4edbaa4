/*
 * Passes the input functions down as hooks, so session and prompt code can call them.
 */
#include "door/input/door_input.h"

#include "door/input/clocks.h"
#include "door/input/key_input.h"
#include "door/input/line_input.h"
#include "door/input/status_line.h"
#include "door/output/file_display.h"
#include "door/session/door_session.h"

void InstallDoorInput() {
    SetSessionHooks(SessionHooks{.drawStatusLine = DrawStatusLine, .timeLeft = TimeLeft});
    // DoorReadKey may return 0 once its idle wait ends without a key.
    SetPromptInput(PromptInput{.readKey = DoorReadKey, .readLine = DoorReadLine});
}
