/* The reference for the door's start-up: a C program that opens the line
 * named by COM1 and writes one byte to it, as the door's first byte would;
 * then it stays until the line closes, so its peak memory can be read. */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
    const char* line = getenv("COM1");
    int fd = line ? open(line, O_WRONLY | O_NOCTTY) : -1;
    if (fd < 0) return 1;
    if (write(fd, "\r", 1) != 1) return 1;
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, -1) >= 0 && !(p.revents & (POLLHUP | POLLERR))) {
        char c;
        if (read(fd, &c, 1) <= 0) break;
    }
    return 0;
}
