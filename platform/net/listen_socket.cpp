// Socket options through the system's sockets API.
#include "platform/net/listen_socket.h"

#include <sys/socket.h>

namespace plat {

bool reuseAddressOnly(int socket) noexcept {
    const int yes = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
}

} // namespace plat
