// The single-instance guard.
//
// Copies of the shell meet at one Unix-domain socket path in /tmp. A copy
// that can connect there is a second copy: it sends its launch, closes its
// side for writing and waits for the first copy's one-byte answer (0x06)
// that it took the launch. A copy that finds no file, or a file nobody
// listens on, tries to become the first copy.
//
// Wire form. The message is the working directory, two zero bytes, then the
// arguments with one zero byte between neighbours (launch_message.h); it
// ends when the sender closes or shuts down its side. The answer is our
// addition: a sender that writes and closes without waiting for it, as older
// builds and scripts do, is served all the same.
//
// Races. Two copies starting together must not both become first, and no
// copy may ever unlink a socket that somebody listens on. So a would-be
// first copy builds its listening socket under a private name and publishes
// it with link(), which fails if the path exists: the path only ever names a
// socket that already listens. Everything a would-be first copy does to the
// path (looking again, removing a dead file, publishing) happens under an
// flock()ed lock file, so no copy can publish between another's finding a
// file dead and removing it. The lock lives where only the user can write
// (the runtime folder), so that no other user can hold or forge it; a lock
// that cannot be had (not ours, not a file, held too long) never turns the
// guard off: the copy elects without it, which link() still keeps from
// publishing twice. The lock file is removed by its holder before
// unlocking; a copy that locked a file that is no longer at the lock path
// (its inode changed) tries again. A copy killed while holding it leaves a
// plain file that the next copy locks and removes. Where the system refuses
// a connect to a full queue just as to a dead socket, a refusal is tried
// again with back-off before the file counts as dead.
//
// Lost launches. The first copy applies every whole, valid message, and
// answers once it has it. Applying twice is harmless (it only brings the
// window forward); skipping is not. A copy that is closing answers nothing
// and withdraws its path first, so the sender elects again and becomes the
// first copy itself. A sender that gets no answer, or whose send fails
// after a listener of its own user took the connection, tries once more and
// then ends as a second copy all the same: it never opens a second window
// because of it.
//
// Keeping the path. /tmp cleaners delete files that look unused, and the
// published path is not the name the socket was bound to, so nothing shows
// it in use. The first copy freshens its times now and then, and publishes
// again, by the same rules as the election, if it is gone or is a dead
// socket. A listener whose socket fails withdraws its path, so the next
// start becomes the first copy at once.
//
// Trust. Only the same user counts: the socket is the owner's alone (mode
// 0600), the first copy ignores peers of other user ids, and a starting copy
// sends nothing to a listener owned by another user. A socket path held by
// another user, or one that is not a socket, means running without the
// guard.
//
// Robustness. The first copy reads each connection under a deadline and a
// size and argument cap that every real launch fits in, the same for every
// copy whatever its own limits, so a peer that never closes or sends too
// much delays the next launch by at most the deadline, costs a small
// multiple of its size, and a message is used whole or not at all. Errors in
// accepting never spin, and stopping always ends the thread, with or without
// its wake pipe.

#include "toolkit/single_instance.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>

#include "base/utf8.h"
#include "toolkit/peer_credentials.h"

namespace vantle::toolkit {
namespace {

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The byte a first copy sends back once it has taken a launch.
constexpr char taken_answer = 0x06;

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

void sleep_for(milliseconds duration) {
    const auto until = clock::now() + duration;
    for (auto now = clock::now(); now < until; now = clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
        timespec pause{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        ::nanosleep(&pause, nullptr);  // cut short by a signal: the loop sleeps the rest
    }
}

struct connection {
    unique_fd fd;
    int error = 0;
};

// A connect to a live listener whose queue is full would wait for room; the
// send timeout bounds that wait too (it ends with EAGAIN).
connection connect_to(const std::string& path, const guard_options& options) {
    connection c;
    if (options.refuse_connect && options.refuse_connect()) {
        c.error = ECONNREFUSED;
        return c;
    }
    c.fd = socket_cloexec(AF_UNIX, SOCK_STREAM);
    if (!c.fd) {
        c.error = errno;
        return c;
    }
    prepare_socket(c.fd.get());
    const auto deadline = options.send_deadline;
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

// A refused connect, tried again with back-off where a refusal may only mean
// a full queue. The connection if one came about.
connection connect_unless_dead(const std::string& path, const guard_options& options) {
    connection c = connect_to(path, options);
    milliseconds pause = options.refused_backoff;
    for (int i = 0; i < options.refused_rechecks && c.error == ECONNREFUSED; ++i) {
        sleep_for(pause);
        pause *= 2;
        c = connect_to(path, options);
    }
    return c;
}

// Under the send timeout set when connecting.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), send_without_sigpipe_flags());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Whether `fd` has something to read (or its end) before `until`.
bool wait_readable(int fd, clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// One byte from the peer within the deadline; nothing on end-of-file, error
// or timeout.
std::optional<char> receive_byte(int fd, milliseconds deadline) {
    const auto until = clock::now() + deadline;
    for (;;) {
        if (!wait_readable(fd, until)) return std::nullopt;
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        return byte;
    }
}

enum class hand_over { taken, not_taken, send_failed };

// The second copy's side of one exchange.
hand_over hand_launch_over(int fd, const std::string& bytes, const guard_options& options) {
    if (!send_all(fd, bytes)) return hand_over::send_failed;
    // The end of the message, while the answer can still come back.
    if (::shutdown(fd, SHUT_WR) != 0) return hand_over::send_failed;
    const auto answer = receive_byte(fd, options.answer_deadline);
    return answer == taken_answer ? hand_over::taken : hand_over::not_taken;
}

std::string private_name(const std::string& path) {
    std::random_device entropy;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%d.%08x", static_cast<int>(::getpid()), entropy());
    return path + suffix;
}

// A listening socket under a private name beside `path`, ready to be
// published there.
unique_fd listen_privately(const std::string& path, std::string& private_path) {
    private_path = private_name(path);
    if (!fits_socket_address(private_path)) return {};
    unique_fd fd = socket_cloexec(AF_UNIX, SOCK_STREAM);
    if (!fd) return {};
    const sockaddr_un address = socket_address(private_path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    if (::chmod(private_path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        ::unlink(private_path.c_str());
        return {};
    }
    return fd;
}

// Removes a private name once it is published, or when it never will be.
struct private_name_remover {
    std::string path;
    ~private_name_remover() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

std::string lock_path_of(const guard_options& options) {
    return options.lock_path.empty() ? options.socket_path + ".lock" : options.lock_path;
}

// The election lock: an flock()ed file, there only while a copy holds it.
// Nothing when it cannot be had: the file is not a plain file of ours, or
// another copy holds it past the deadline.
class election_lock {
public:
    static std::optional<election_lock> take(const std::string& path, milliseconds deadline) {
        const auto until = clock::now() + deadline;
        for (;;) {
            // Non-blocking, so that a FIFO put there cannot hold the open.
            unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
            if (!fd) return std::nullopt;
            struct stat held {};
            if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid())
                return std::nullopt;
            while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if ((errno != EWOULDBLOCK && errno != EINTR) || clock::now() >= until) return std::nullopt;
                sleep_for(milliseconds(2));
            }
            // The holder before us may have removed the file we locked.
            struct stat now {};
            if (::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
                return election_lock(std::move(fd), path);
            if (clock::now() >= until) return std::nullopt;
        }
    }

    election_lock(election_lock&&) = default;
    election_lock& operator=(election_lock&&) = default;
    ~election_lock() {
        if (!fd_) return;
        ::unlink(path_.c_str());  // while still locked: see take()
        fd_.reset();
    }

private:
    election_lock(unique_fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    unique_fd fd_;
    std::string path_;
};

// Reads one whole message from a peer, within the deadline and the cap.
std::optional<std::string> read_message(int fd, const guard_options& options) {
    const auto until = clock::now() + options.read_deadline;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        if (!wait_readable(fd, until)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<size_t>(n) > options.max_message) return std::nullopt;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// What one election round came to.
struct round_result {
    guard_role role = guard_role::without_guard;
    std::unique_ptr<guard_listener> listener;
    hand_over handed = hand_over::taken;  // second copy only
};

round_result as_second_copy(const connection& c, const std::string& bytes, const guard_options& options) {
    round_result r;
    if (peer_user_id(c.fd.get()) != ::geteuid()) return r;
    r.role = guard_role::second_copy;
    r.handed = hand_launch_over(c.fd.get(), bytes, options);
    return r;
}

// What one claim on the path came to.
struct claim {
    enum class outcome { failed, published, live } result = outcome::failed;
    connection live;  // a listener of ours is there: the connection to it
};

// Everything a would-be first copy does to the path, under the election
// lock when it could be had: a dead socket of ours is removed, a live one is
// connected to, and an absent path gets the private name that `prepare`
// makes on first use.
claim claim_path(const guard_options& options, const std::function<const std::string*()>& prepare) {
    const std::string& path = options.socket_path;
    // Only a copy of an older build, or one without the lock, can change the
    // path under us; each round either decides or sees one such change.
    for (int round = 0; round < 4; ++round) {
        const path_state state = inspect(path);
        if (state == path_state::foreign) return {};
        if (state == path_state::ours) {
            const std::string seen = file_identity(path);
            connection c = connect_unless_dead(path, options);
            if (c.fd) return {claim::outcome::live, std::move(c)};
            if (c.error != ECONNREFUSED && c.error != ENOENT) return {};
            // Dead: a file that is still the one that refused can go.
            if (c.error == ECONNREFUSED && file_identity(path) == seen) ::unlink(path.c_str());
            continue;
        }
        const std::string* private_path = prepare();
        if (!private_path) return {};
        if (::link(private_path->c_str(), path.c_str()) == 0) return {claim::outcome::published, {}};
        if (errno != EEXIST) return {};
    }
    return {};
}

round_result elect_under_lock(const guard_options& options, const std::string& bytes) {
    round_result r;
    auto lock = election_lock::take(lock_path_of(options), options.lock_deadline);
    if (lock && options.at_step) options.at_step(election_step::locked);

    private_name_remover remove_private;
    unique_fd prepared;
    claim c = claim_path(options, [&]() -> const std::string* {
        if (!prepared) prepared = listen_privately(options.socket_path, remove_private.path);
        return prepared ? &remove_private.path : nullptr;
    });
    switch (c.result) {
        case claim::outcome::live:
            lock.reset();  // the hand-over needs no lock, and may take a while
            return as_second_copy(c.live, bytes, options);
        case claim::outcome::published:
            r.role = guard_role::first_copy;
            r.listener = std::make_unique<guard_listener>(std::move(prepared), options.socket_path,
                                                          file_identity(remove_private.path));
            return r;
        case claim::outcome::failed:
            return r;
    }
    return r;
}

round_result elect_once(const guard_options& options, const std::string& bytes) {
    const std::string& path = options.socket_path;
    // The usual case, a first copy that listens, needs no lock.
    const path_state state = inspect(path);
    if (state == path_state::foreign) return {};
    if (state == path_state::ours) {
        connection c = connect_to(path, options);
        if (c.fd) return as_second_copy(c, bytes, options);
        if (c.error != ECONNREFUSED && c.error != ENOENT) return {};
        if (c.error == ECONNREFUSED && options.at_step) options.at_step(election_step::refused);
    }
    return elect_under_lock(options, bytes);
}

}  // namespace

std::size_t largest_launch_message() { return 3 * argument_space() + 3 * PATH_MAX + 2; }

std::size_t most_launch_arguments() { return argument_space() / (1 + sizeof(char*)); }

std::string guard_socket_path(std::string_view identifier) {
    std::string name(identifier);
    for (char& c : name)
        if (c == '.' || c == '-') c = '_';
    return "/tmp/" + name + "_si.sock";
}

std::string guard_lock_path(std::string_view identifier) {
    const std::string socket = guard_socket_path(identifier);
    const std::string folder = user_runtime_folder();
    struct stat info {};
    // Only a folder of ours that nobody else can write keeps other users
    // from holding or forging the lock.
    if (folder.empty() || folder.front() != '/' || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return socket + ".lock";
    return folder + "/" + socket.substr(socket.find_last_of('/') + 1) + ".lock";
}

guard_listener::guard_listener(unique_fd socket, std::string path, std::string published_identity)
    : socket_(std::move(socket)), path_(std::move(path)), identity_(std::move(published_identity)) {}

guard_listener::~guard_listener() { stop(); }

void guard_listener::start(const guard_options& options, launch_handler handler, launch_gate taking) {
    // Without the pipe, the thread looks for stop() at short intervals.
    if (!pipe_cloexec(wake_read_, wake_write_)) wake_read_.reset();
    thread_ = std::thread([this, options, handler = std::move(handler), taking = std::move(taking)] {
        serve(options, handler, taking);
    });
}

void guard_listener::wait_for_stop(milliseconds timeout) {
    const auto until = clock::now() + timeout;
    while (!stopping_) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - clock::now()).count();
        if (left <= 0) return;
        // Without a pipe, poll() skips the negative descriptor and only waits,
        // in short steps so that stop() is seen soon.
        pollfd p{wake_read_.get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(wake_read_ ? left : std::min<long long>(left, 50)));
    }
}

void guard_listener::serve(guard_options options, launch_handler handler, launch_gate taking) {
    auto keep_alive_at = clock::now() + options.keep_alive_interval;
    bool failed = false;
    while (!stopping_ && !failed) {
        const auto left = std::max<long long>(
            0, std::chrono::duration_cast<milliseconds>(keep_alive_at - clock::now()).count());
        // Without a wake pipe, stop() is looked for at short intervals.
        const int timeout = static_cast<int>(wake_read_ ? left : std::min<long long>(left, 50));
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, wake_read_ ? 2 : 1, timeout);
        if (clock::now() >= keep_alive_at) {
            if (unique_fd replaced = keep_published(options)) {
                // Connections that came before the path went are still owed.
                set_nonblocking(replaced.get());
                while (unique_fd client = accept_cloexec(replaced.get()))
                    serve_client(std::move(client), options, handler, taking);
            }
            keep_alive_at = clock::now() + options.keep_alive_interval;
            continue;  // the socket may be another now
        }
        if (ready < 0) {
            failed = errno != EINTR;
            continue;
        }
        if (ready == 0 || fds[1].revents) continue;  // the loop's condition decides
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            failed = true;
            continue;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int injected = options.accept_error ? options.accept_error() : 0;
        unique_fd client = injected ? unique_fd() : accept_cloexec(socket_.get());
        if (!client) {
            switch (injected ? injected : errno) {
                case EINTR:
                case ECONNABORTED:
                case EAGAIN:
                    continue;
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM:
                    // The connection stays queued; try again once things may
                    // have eased, rather than spin on it.
                    wait_for_stop(milliseconds(100));
                    continue;
                default:
                    failed = true;  // the socket itself is unusable
                    continue;
            }
        }
        serve_client(std::move(client), options, handler, taking);
    }
    if (failed) {
        // Nobody answers here any more: let the next start be the first copy.
        withdraw();
        socket_.reset();
    }
}

void guard_listener::serve_client(unique_fd client, const guard_options& options, const launch_handler& handler,
                                  const launch_gate& taking) {
    prepare_socket(client.get());
    if (peer_user_id(client.get()) != ::geteuid()) return;  // another user: not a launch of ours
    const auto bytes = read_message(client.get(), options);
    if (!bytes) return;
    const auto message = decode_launch_message(*bytes, options.max_arguments);
    if (!message) return;
    if (taking && !taking()) {
        // Closing: let the sender find the path gone and start afresh.
        withdraw();
        return;
    }
    // Answered where the sender still listens, applied either way: a sender
    // that wrote and closed is owed its launch too.
    [[maybe_unused]] const auto answered = ::send(client.get(), &taken_answer, 1, send_without_sigpipe_flags());
    client.reset();
    handler(*message);
}

unique_fd guard_listener::keep_published(const guard_options& options) {
    std::lock_guard lock(path_mutex_);
    if (path_.empty()) return {};  // withdrawn, or another copy's now
    if (file_identity(path_) == identity_) {
        ::utimensat(AT_FDCWD, path_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    // Gone (a cleaner), or a dead socket of ours: publish again, by the
    // election's rules.
    private_name_remover remove_private;
    unique_fd fresh = listen_privately(path_, remove_private.path);
    if (!fresh) return {};  // the next turn tries again
    const auto election = election_lock::take(lock_path_of(options), options.lock_deadline);
    const claim c = claim_path(options, [&] { return &remove_private.path; });
    if (c.result == claim::outcome::live) path_.clear();  // another copy is first now: the path is its
    if (c.result != claim::outcome::published) return {};
    identity_ = file_identity(remove_private.path);
    std::swap(socket_, fresh);
    return fresh;
}

void guard_listener::withdraw() {
    std::lock_guard lock(path_mutex_);
    if (!path_.empty() && !identity_.empty() && file_identity(path_) == identity_) ::unlink(path_.c_str());
    path_.clear();
}

void guard_listener::stop() {
    // The path goes first, while the socket still listens: until then no
    // starting copy can take it for a dead one.
    withdraw();
    if (thread_.joinable()) {
        stopping_ = true;
        if (wake_write_) {
            const char byte = 0;
            [[maybe_unused]] auto n = ::write(wake_write_.get(), &byte, 1);
        }
        thread_.join();
    }
    socket_.reset();
}

election elect(const guard_options& options, const launch_message& message) {
    election result;
    if (!fits_socket_address(options.socket_path)) return result;
    const std::string bytes = encode_launch_message(message);
    // A launch not answered (the first copy was closing, or the send
    // failed) is tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        round_result r = elect_once(options, bytes);
        if (r.role != guard_role::second_copy || r.handed == hand_over::taken) {
            result.role = r.role;
            result.listener = std::move(r.listener);
            return result;
        }
        // A listener of ours took the connection twice: it may have the
        // launch (an older build answers nothing), and a window of our own
        // would be a second one.
        if (attempt == 1) result.role = guard_role::second_copy;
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
    options_.lock_path = guard_lock_path(identifier);
}

single_instance_guard::~single_instance_guard() = default;

outcome single_instance_guard::initialise(const app_handle& app) {
    election result = elect(options_, this_launch_);
    switch (result.role) {
        case guard_role::second_copy:
            std::_Exit(0);  // the first copy has the launch; nothing else of this copy runs
        case guard_role::first_copy:
            listener_ = std::move(result.listener);
            listener_->start(
                options_,
                [app, handler = handler_](const launch_message& m) { handler(app, m.arguments, m.working_directory); },
                [app] { return app.running(); });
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
