#pragma once
// Options of a listening TCP socket that a server library opens for us.
namespace plat {
// A listening socket that may take a port whose earlier connections linger
// (TIME_WAIT) but never one another process is listening on: address reuse
// without port sharing. Answers false when the system refuses the option.
bool reuseAddressOnly(int socket) noexcept;
} // namespace plat
