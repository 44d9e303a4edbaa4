#pragma once
// Inside the host lines: what a caller's TCP socket needs from the door
// besides its bytes. Small writes leave at once (no wait for the caller's
// delayed acknowledgement), and a connection the door owns ends gracefully:
// closed with the caller's late bytes unread, the kernel would reset it and
// throw away what the caller had not read yet.
namespace platform {

// True for a TCP socket (IPv4 or IPv6).
bool IsTcpSocket(int fd);

// TCP_NODELAY on a TCP socket, remembering how it was so that a socket the
// BBS keeps can be given back as it came. Nothing for any other descriptor.
class NoDelay {
public:
    void Set(int fd);
    void Restore();

private:
    int fd_ = -1;
    int before_ = 0;
};

// Another process than this one has the socket open (the BBS that passed it
// on keeps using it). Only the processes this user may look into are seen.
bool SocketHeldElsewhere(int fd);

// The end of a connection the door owns: the sending side shut (what was
// sent still arrives), what the caller still sends read and dropped until
// it closes or waitMillis pass, then the descriptor closed.
void CloseGracefully(int fd, int readFd, int waitMillis);
constexpr int kGracefulCloseMillis = 2000;

}  // namespace platform
