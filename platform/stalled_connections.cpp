/*
 * Finds this process's sockets that are connected to a given loopback port and have bytes waiting,
 * and lets the caller end reading on one of them. The scan goes through the process's own
 * descriptor table and records descriptor and inode for each match. The shutdown compares that
 * pair again first, because the number may have been closed and reused since the scan.
 */
#include "platform/stalled_connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool isLoopbackPeer(const sockaddr_storage& peer, uint16_t port)
{
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        return ntohs(in->sin_port) == port && (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (ntohs(in6->sin6_port) != port)
            return false;
        const in6_addr& a = in6->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        // In a mapped address ::ffff:a.b.c.d the IPv4 bytes are 12 to 15, so byte 12 is a.
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

bool sameSocket(const OpenSocket& socket)
{
    struct stat st {};
    return fstat(socket.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socket.inode;
}

} // namespace

std::vector<OpenSocket> loopbackConnectionsWithUnreadData(uint16_t port)
{
    std::vector<OpenSocket> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return found;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Drops "." and "..", which hold no digits, and the descriptor that this listing itself
        // opened.
        if (end == entry->d_name || *end != '\0' || value < 0 || value == own)
            continue;
        const int fd = int(value);
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || !isLoopbackPeer(peer, port))
            continue;
        tcp_info info {};
        socklen_t infoLength = sizeof info;
        // Once the peer has closed its side the state is CLOSE_WAIT, so such a connection is left
        // out even with data waiting.
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0 || info.tcpi_state != TCP_ESTABLISHED)
            continue;
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) != 0 || unread <= 0)
            continue;
        found.push_back({fd, st.st_ino});
    }
    closedir(dir);
    return found;
}

bool shutDownConnection(const OpenSocket& socket)
{
    if (!sameSocket(socket))
        return false;
    // The reader sees the end of the connection; the close that follows resets it, so that a
    // server blocked in sending learns at once that nobody takes its data.
    const linger reset{1, 0};
    // Set before the shutdown, so that a reader woken by it finds the option in place when it
    // closes.
    if (setsockopt(socket.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0)
        return false;
    return shutdown(socket.fd, SHUT_RD) == 0;
}

} // namespace platform
