#include "supervision/probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/descriptors.h"
#include "base/system.h"
#include "base/text.h"

namespace vantle {
namespace {

// Dotted-quad IPv4 address, a colon, a decimal port, and nothing more.
std::optional<sockaddr_in> parse_ipv4_socket_address(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string host(text.substr(0, colon));
    const std::string_view port_text = text.substr(colon + 1);
    if (port_text.size() > 5) return std::nullopt;
    const auto port = parse_port(port_text);
    if (!port) return std::nullopt;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(*port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
    return address;
}

}  // namespace

bool probe_control_address(std::string_view address_text, std::chrono::milliseconds limit) {
    const auto address = parse_ipv4_socket_address(address_text);
    if (!address) return false;

    const auto made = socket_cloexec(AF_INET, SOCK_STREAM);
    if (!made) return false;
    const int sock = made->get();
    // Non-blocking for the connect alone, so that the limit bounds it.
    if (!set_nonblocking(sock, true)) return false;
    const auto connected = sys::connect(sock, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    if (!set_nonblocking(sock, false)) return false;
    if (connected) return true;
    if (connected.error().number != EINPROGRESS) return false;

    pollfd p{sock, POLLOUT, 0};
    const auto ready = sys::poll_until({&p, 1}, monotonic_clock::now() + limit);
    return ready && *ready > 0 && !(p.revents & (POLLHUP | POLLERR));
}

bool first_look(const first_look_options& options) {
    for (int probe = 1;; ++probe) {
        const bool answered = probe_control_address(options.address, options.probe_limit);
        if (probe == 1 && options.after_first_probe) options.after_first_probe(answered);
        if (answered) return true;
        if (probe >= options.probes) return false;
        sleep_full(options.pause);
    }
}

bool wait_for_node(const readiness_options& options) {
    const auto deadline = monotonic_clock::now() + options.deadline;
    for (;;) {
        // Checked before each probe: none starts after the deadline, but one
        // started just before it may still finish and count.
        if (monotonic_clock::now() >= deadline) return false;
        if (probe_control_address(options.address, options.probe_limit)) return true;
        if (options.worth_waiting && !options.worth_waiting()) return false;
        sleep_full(options.pause);
    }
}

}  // namespace vantle
