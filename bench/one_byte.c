/* The reference for the door's start-up: a C program that opens the line
 * named by COM1 and writes one byte to it, as the door's first byte would. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
    const char* line = getenv("COM1");
    int fd = line ? open(line, O_WRONLY | O_NOCTTY) : -1;
    if (fd < 0) return 1;
    return write(fd, "\r", 1) == 1 ? 0 : 1;
}
