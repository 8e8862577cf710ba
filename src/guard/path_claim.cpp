#include "guard/path_claim.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "base/clock.h"
#include "base/system.h"
#include "guard/socket.h"
#include "guard/test_hooks.h"

namespace vantle::guard::detail {
namespace {

// A name beside the path that no other copy will choose.
std::string private_name_beside(const std::string& path) {
    std::random_device entropy;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%d.%08x", static_cast<int>(::getpid()), entropy());
    return path + suffix;
}

}  // namespace

bool fits_socket_address(const std::string& path) {
    return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path);
}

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

path_state inspect(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? path_state::absent : path_state::foreign;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return path_state::foreign;
    return path_state::ours;
}

sys::result<unique_fd> connect_to(const std::string& path, const guard_options& options) {
    if (options.hooks && options.hooks->refuse_connect && options.hooks->refuse_connect())
        return sys::failed("connect", ECONNREFUSED);
    auto fd = socket_cloexec(AF_UNIX, SOCK_STREAM);
    if (!fd) return fd;
    prepare_socket(fd->get());
    const auto deadline = options.send_deadline;
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(deadline.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((deadline.count() % 1000) * 1000);
    // Without its time limit a send to a stuck first copy could hold this
    // start for ever.
    if (::setsockopt(fd->get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
        return sys::failed("setsockopt", errno);
    const sockaddr_un address = socket_address(path);
    if (const auto connected = sys::connect(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        !connected)
        return std::unexpected(connected.error());
    return fd;
}

sys::result<unique_fd> connect_unless_dead(const std::string& path, const guard_options& options) {
    auto c = connect_to(path, options);
    milliseconds pause = options.refused_backoff;
    for (int i = 0; i < options.refused_rechecks && !c && c.error().number == ECONNREFUSED; ++i) {
        sleep_full(pause);
        pause *= 2;
        c = connect_to(path, options);
    }
    return c;
}

private_name::~private_name() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

sys::result<private_listener> listen_privately(const std::string& path) {
    std::string name = private_name_beside(path);
    if (!fits_socket_address(name)) return sys::failed("bind", ENAMETOOLONG);
    auto fd = socket_cloexec(AF_UNIX, SOCK_STREAM);
    if (!fd) return std::unexpected(fd.error());
    const sockaddr_un address = socket_address(name);
    if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return sys::failed("bind", errno);
    // Bound: from here on the name goes again with `made` on any failure.
    private_listener made{private_name(std::move(name)), std::move(*fd)};
    if (::chmod(made.name.path().c_str(), 0600) != 0) return sys::failed("chmod", errno);
    if (::listen(made.socket.get(), SOMAXCONN) != 0) return sys::failed("listen", errno);
    return made;
}

sys::result<election_lock> election_lock::take(const guard_options& options) {
    const std::string path = options.lock_path.empty() ? options.socket_path + ".lock" : options.lock_path;
    const auto until = clock::now() + options.lock_deadline;
    for (;;) {
        // Non-blocking, so that a FIFO put there cannot hold the open.
        auto opened = open_cloexec(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (!opened) return std::unexpected(opened.error());
        unique_fd fd = std::move(*opened);
        struct stat held {};
        if (::fstat(fd.get(), &held) != 0) return sys::failed("fstat", errno);
        if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) return sys::failed("open", EPERM);
        const auto locked = sys::flock_until(fd.get(), until);
        if (!locked) return std::unexpected(locked.error());
        if (!*locked) return sys::failed("flock", ETIMEDOUT);
        // The holder before us may have removed the file we locked.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return election_lock(std::move(fd), path);
        if (clock::now() >= until) return sys::failed("flock", ETIMEDOUT);
    }
}

election_lock::~election_lock() {
    if (!fd_) return;
    ::unlink(path_.c_str());  // while still locked: see take()
    fd_.reset();
}

claim claim_path(const guard_options& options, const std::function<const std::string*()>& prepare) {
    const std::string& path = options.socket_path;
    // Only a copy of an older build, or one without the lock, can change the
    // path under us; each round either decides or sees one such change.
    for (int round = 0; round < 4; ++round) {
        const path_state state = inspect(path);
        if (state == path_state::foreign) return {};
        if (state == path_state::ours) {
            const std::string seen = file_identity(path);
            auto c = connect_unless_dead(path, options);
            if (c) return {claim::kind::live, std::move(*c)};
            if (!errnos::nobody_listens(c.error().number)) return {};
            // Dead: a file that is still the one that refused can go.
            if (c.error().number == ECONNREFUSED && file_identity(path) == seen) ::unlink(path.c_str());
            continue;
        }
        const std::string* private_path = prepare();
        if (!private_path) return {};
        if (::link(private_path->c_str(), path.c_str()) == 0) return {claim::kind::published, {}};
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace vantle::guard::detail
