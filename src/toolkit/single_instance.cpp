// The single-instance guard.
//
// Copies of the shell meet at one Unix-domain socket path in /tmp. A copy
// that can connect there is a second copy: it sends its launch (working
// directory and arguments) and ends. A copy that finds no file, or a file
// nobody listens on, tries to become the first copy.
//
// Races. Two copies starting together must not both become first, and no
// copy may ever unlink a socket that somebody listens on. So a would-be
// first copy builds its listening socket under a private name and publishes
// it with link(), which fails if the path exists: the path only ever names a
// socket that already listens, and of two publishers exactly one wins; the
// other connects to the winner and hands over. A file nobody listens on (a
// copy was killed) is taken away with rename(), which exactly one of several
// claimants gets; the claimant checks again that what it took is dead before
// deleting it, and puts it back with link() if it turns out to be live.
// At exit a copy removes the path only if it still names its own socket.
//
// Trust. Only the same user counts: the socket is the owner's alone (mode
// 0600), the first copy ignores peers of other user ids, and a starting copy
// sends nothing to a listener owned by another user. A path held by another
// user, or one that is not a socket, means running without the guard.
//
// Robustness. The first copy reads each connection under a deadline and a
// size cap, so a peer that never closes or sends too much delays the next
// launch by at most the deadline, and a message is used whole or not at all.

#include "toolkit/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "base/utf8.h"
#include "toolkit/peer_credentials.h"

namespace vantle::toolkit {
namespace {

using clock = std::chrono::steady_clock;

bool fits_socket_address(const std::string& path) { return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

std::string file_identity(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// What is at the path: nothing, our own socket file, or something we must
// leave alone (another user's, or not a socket at all).
enum class path_state { absent, ours, foreign };

path_state inspect(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? path_state::absent : path_state::foreign;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return path_state::foreign;
    return path_state::ours;
}

struct connection {
    unique_fd fd;
    int error = 0;
};

// A connect to a live listener whose queue is full would wait for room; the
// send timeout bounds that wait too (it ends with EAGAIN).
connection connect_to(const std::string& path, std::chrono::milliseconds deadline) {
    connection c;
    c.fd = socket_cloexec(AF_UNIX, SOCK_STREAM);
    if (!c.fd) {
        c.error = errno;
        return c;
    }
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(deadline.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((deadline.count() % 1000) * 1000);
    ::setsockopt(c.fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const sockaddr_un address = socket_address(path);
    int rc;
    do rc = ::connect(c.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        c.error = errno;
        c.fd.reset();
    }
    return c;
}

// Under the send timeout set when connecting.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string private_name(const std::string& path) {
    std::random_device entropy;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%d.%08x", static_cast<int>(::getpid()), entropy());
    return path + suffix;
}

// A listening socket under a private name, ready to be published.
std::unique_ptr<guard_listener> prepare_listener(const std::string& path, std::string& private_path) {
    private_path = private_name(path);
    if (!fits_socket_address(private_path)) return nullptr;
    unique_fd fd = socket_cloexec(AF_UNIX, SOCK_STREAM);
    if (!fd) return nullptr;
    const sockaddr_un address = socket_address(private_path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
    if (::chmod(private_path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        ::unlink(private_path.c_str());
        return nullptr;
    }
    return std::make_unique<guard_listener>(std::move(fd), path, file_identity(private_path));
}

// Reads one whole message from a peer, within the deadline and the cap.
std::optional<std::string> read_message(int fd, const guard_options& options) {
    const auto until = clock::now() + options.read_deadline;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<size_t>(n) > options.max_message) return std::nullopt;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::string guard_socket_path(std::string_view identifier) {
    std::string name(identifier);
    for (char& c : name)
        if (c == '.' || c == '-') c = '_';
    return "/tmp/" + name + "_si.sock";
}

guard_listener::guard_listener(unique_fd socket, std::string path, std::string published_identity)
    : socket_(std::move(socket)), path_(std::move(path)), identity_(std::move(published_identity)) {}

guard_listener::~guard_listener() { stop(); }

void guard_listener::start(const guard_options& options, launch_handler handler) {
    if (!pipe_cloexec(wake_read_, wake_write_)) wake_read_.reset();
    thread_ = std::thread([this, options, handler = std::move(handler)] { serve(options, handler); });
}

void guard_listener::serve(guard_options options, launch_handler handler) {
    const uid_t self = ::geteuid();
    for (;;) {
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, wake_read_ ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
#if defined(__linux__)
        unique_fd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
#else
        unique_fd client(::accept(socket_.get(), nullptr, nullptr));
        if (client) ::fcntl(client.get(), F_SETFD, FD_CLOEXEC);
#endif
        if (!client) continue;
        if (peer_user_id(client.get()) != self) continue;  // another user: not a launch of ours
        const auto bytes = read_message(client.get(), options);
        client.reset();
        if (!bytes) continue;
        if (auto message = decode_launch_message(*bytes)) handler(*message);
    }
}

void guard_listener::stop() {
    // The path goes first, while the socket still listens: until then no
    // starting copy can take it for a dead one.
    if (!path_.empty() && !identity_.empty() && file_identity(path_) == identity_) ::unlink(path_.c_str());
    path_.clear();
    if (thread_.joinable()) {
        if (wake_write_) {
            const char byte = 0;
            [[maybe_unused]] auto n = ::write(wake_write_.get(), &byte, 1);
        } else {
            ::shutdown(socket_.get(), SHUT_RDWR);
        }
        thread_.join();
    }
    socket_.reset();
}

election elect(const guard_options& options, const launch_message& message) {
    election result;
    const std::string& path = options.socket_path;
    if (!fits_socket_address(path)) return result;

    std::string private_path;
    std::unique_ptr<guard_listener> prepared;
    struct cleanup {
        std::string& p;
        ~cleanup() {
            if (!p.empty()) ::unlink(p.c_str());
        }
    } remove_private{private_path};

    // A few rounds at most: each round either decides, or removes one dead
    // file, or loses a publishing race to a copy it then connects to.
    for (int round = 0; round < 8; ++round) {
        const path_state state = inspect(path);
        if (state == path_state::foreign) return result;

        if (state == path_state::ours) {
            connection c = connect_to(path, options.send_deadline);
            if (c.fd) {
                if (peer_user_id(c.fd.get()) != ::geteuid()) return result;
                if (!send_all(c.fd.get(), encode_launch_message(message))) return result;
                result.role = guard_role::second_copy;
                return result;
            }
            if (c.error == ECONNREFUSED) {
                // Dead. Claim it; only one claimant gets this very file.
                const std::string grave = path + ".dead." + std::to_string(::getpid());
                if (::rename(path.c_str(), grave.c_str()) != 0) continue;
                if (connect_to(grave, options.send_deadline).fd) {
                    // It came alive under us (published in between): put it back.
                    ::link(grave.c_str(), path.c_str());
                }
                ::unlink(grave.c_str());
                continue;
            }
            if (c.error != ENOENT) return result;
        }

        // Nothing there: publish a socket that already listens.
        if (!prepared) {
            prepared = prepare_listener(path, private_path);
            if (!prepared) return result;
        }
        if (::link(private_path.c_str(), path.c_str()) == 0) {
            result.role = guard_role::first_copy;
            result.listener = std::move(prepared);
            return result;
        }
        if (errno != EEXIST) return result;
    }
    return result;
}

launch_message current_launch(int argc, char** argv) {
    launch_message launch;
    std::string cwd(256, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() > (1u << 16)) {
            cwd.clear();
            break;
        }
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(cwd.find('\0') == std::string::npos ? cwd.size() : cwd.find('\0'));
    launch.working_directory = is_valid_utf8(cwd) ? cwd : std::string();
    for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
    return launch;
}

single_instance_guard::single_instance_guard(std::string_view identifier, launch_message this_launch,
                                             second_launch_handler handler)
    : this_launch_(std::move(this_launch)), handler_(std::move(handler)) {
    options_.socket_path = guard_socket_path(identifier);
}

single_instance_guard::~single_instance_guard() = default;

outcome single_instance_guard::initialise(const app_handle& app) {
    election result = elect(options_, this_launch_);
    switch (result.role) {
        case guard_role::second_copy:
            std::_Exit(0);  // the first copy has the launch; nothing else of this copy runs
        case guard_role::first_copy:
            listener_ = std::move(result.listener);
            listener_->start(options_, [app, handler = handler_](const launch_message& m) {
                handler(app, m.arguments, m.working_directory);
            });
            break;
        case guard_role::without_guard:
            break;  // run as if there were no guard, and say nothing
    }
    return {};
}

void single_instance_guard::on_exit() {
    if (listener_) listener_->stop();
}

}  // namespace vantle::toolkit
