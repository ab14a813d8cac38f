#pragma once
// Connections of this process to a server on this machine whose received data is left unread.
//
// Qt 6.4 reads the header of an HTTP reply without TLS one byte at a time straight from the
// socket, on the network access manager's own thread, until the header ends. A server that sends
// header lines faster than that keeps the thread in this loop: an abort of the reply, or any other
// request of the same manager, waits for it, and the header grows without end. Shutting the
// socket's reading down from outside ends the loop (the read then sees the end of the
// connection); the socket itself stays Qt's, which closes it.
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace platform {

// One open socket, named by its descriptor and its inode: a descriptor closed and reused meanwhile
// names another inode.
struct OpenSocket {
    int fd = -1;
    ino_t inode = 0;
    bool operator==(const OpenSocket&) const = default;
};

// This process's established TCP connections to `port` on a loopback address (127.0.0.0/8, ::1,
// and 127.x mapped into IPv6) that hold received data nobody has read yet.
std::vector<OpenSocket> loopbackConnectionsWithUnreadData(uint16_t port);

// Shuts the connection's reading down, and has its close reset it, when the descriptor still names
// the same socket; false when it does not (or that failed). The descriptor is not closed.
bool shutDownConnection(const OpenSocket& socket);

} // namespace platform
