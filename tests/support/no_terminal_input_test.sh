#!/bin/bash
# The suite never reads the terminal it was started from: scripts/test.sh
# gives ctest standard input from /dev/null, so a test that waits for input
# it did not arrange for itself ends at once instead of waiting for a key
# behind a prompt nobody sees. .ci/run starts the suite with a
# pseudo-terminal as standard input, so this test fails when that is lost.
#   bash no_terminal_input_test.sh BUILD_DIR SRC_DIR
if [ -t 0 ]; then
    echo "FAIL: the tests' standard input is a terminal ($(tty)); run ctest with </dev/null (scripts/test.sh does)"
    exit 1
fi
echo "standard input is not a terminal"
