// The first copy's listener: serving launches and keeping the path
// published (the protocol is told in guard.h).

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "base/system.h"
#include "guard/listener.h"
#include "guard/path_claim.h"
#include "guard/peer_credentials.h"
#include "guard/socket.h"
#include "guard/test_hooks.h"

namespace vantle::guard {

guard_listener::guard_listener(std::unique_ptr<detail::listener_core> core) : core_(std::move(core)) {}
guard_listener::~guard_listener() = default;

void guard_listener::start(const guard_options& options, launch_handler handler, launch_gate taking,
                           window_present presenting) {
    core_->start(options, std::move(handler), std::move(taking), std::move(presenting));
}

void guard_listener::stop() { core_->stop(); }

namespace detail {

listener_core::listener_core(unique_fd socket, std::string path, std::string published_identity)
    : socket_(std::move(socket)), path_(std::move(path)), identity_(std::move(published_identity)) {}

listener_core::~listener_core() { stop(); }

void listener_core::start(const guard_options& options, launch_handler handler, launch_gate taking,
                          window_present presenting) {
    // Without the pipe, the thread looks for stop() at short intervals.
    if (!pipe_cloexec(wake_read_, wake_write_)) wake_read_.reset();
    thread_ =
        std::thread([this, options, with = callbacks{std::move(handler), std::move(taking), std::move(presenting)}] {
            serve(options, with);
        });
}

clock::time_point listener_core::wake_by(clock::time_point until) const {
    return wake_read_ ? until : std::min(until, clock::now() + milliseconds(50));
}

void listener_core::wait_for_stop(milliseconds timeout) {
    const auto until = clock::now() + timeout;
    while (!stopping_ && clock::now() < until) {
        // Without a pipe, poll() skips the negative descriptor and only waits.
        pollfd p{wake_read_.get(), POLLIN, 0};
        [[maybe_unused]] const auto woken = sys::poll_until({&p, 1}, wake_by(until));
    }
}

void listener_core::serve(guard_options options, const callbacks& with) {
    auto keep_alive_at = clock::now() + options.keep_alive_interval;
    bool failed = false;
    while (!stopping_ && !failed) {
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        const auto ready = sys::poll_until(std::span(fds, wake_read_ ? 2 : 1), wake_by(keep_alive_at));
        if (clock::now() >= keep_alive_at) {
            if (unique_fd replaced = keep_published(options); replaced && set_nonblocking(replaced.get())) {
                // Connections that came before the path went are still owed.
                while (auto client = sys::accept_cloexec(replaced.get()))
                    serve_client(std::move(*client), options, with);
            }
            keep_alive_at = clock::now() + options.keep_alive_interval;
            continue;  // the socket may be another now
        }
        if (!ready) {
            failed = true;
            continue;
        }
        if (*ready == 0 || fds[1].revents) continue;  // the loop's condition decides
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            failed = true;
            continue;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int injected = options.hooks && options.hooks->accept_error ? options.hooks->accept_error() : 0;
        auto client = injected ? sys::failed("accept", injected) : sys::accept_cloexec(socket_.get());
        if (!client) {
            const int why = client.error().number;
            if (errnos::nothing_to_accept(why)) continue;
            if (errnos::short_for_now(why)) {
                // The connection stays queued; try again once things may
                // have eased, rather than spin on it.
                wait_for_stop(milliseconds(100));
                continue;
            }
            failed = true;  // the socket itself is unusable
            continue;
        }
        serve_client(std::move(*client), options, with);
    }
    if (failed) {
        // Nobody answers here any more: let the next start be the first copy.
        withdraw();
        socket_.reset();
    }
}

void listener_core::serve_client(unique_fd client, const guard_options& options, const callbacks& with) {
    prepare_socket(client.get());
    if (peer_user_id(client.get()) != ::geteuid()) return;  // another user: not a launch of ours
    const auto bytes = sys::read_to_end(client.get(), clock::now() + options.read_deadline, options.max_message);
    if (!bytes) return;
    const auto message = decode_launch_message(*bytes, options.max_arguments);
    if (!message) return;
    if (with.taking && !with.taking()) {
        // Closing: let the sender find the path gone and start afresh.
        withdraw();
        return;
    }
    // Answered where the sender still listens, applied either way: a sender
    // that wrote and closed is owed its launch too.
    const bool window_ends_start_up = !message->activation.empty() && with.presenting && with.presenting();
    const char answer[] = {taken_answer, window_ends_start_up_answer};
    [[maybe_unused]] const auto answered = sys::send_all(
        client.get(), std::string_view(answer, window_ends_start_up ? 2 : 1), send_without_sigpipe_flags());
    client.reset();
    with.handler(*message);
}

unique_fd listener_core::keep_published(const guard_options& options) {
    std::lock_guard lock(path_mutex_);
    if (path_.empty()) return {};  // withdrawn, or another copy's now
    if (file_identity(path_) == identity_) {
        // Times not freshened are freshened at the next turn; the path
        // itself is looked at every turn.
        [[maybe_unused]] const int freshened = ::utimensat(AT_FDCWD, path_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    // Gone (a cleaner), or a dead socket of ours: publish again, by the
    // election's rules.
    auto fresh = listen_privately(path_);
    if (!fresh) return {};  // the next turn tries again
    // Held (when it can be had) for as long as the claim takes.
    const auto election_held = election_lock::take(options);
    const claim c = claim_path(options, [&] { return &fresh->name.path(); });
    if (c.what == claim::kind::live) path_.clear();  // another copy is first now: the path is its
    if (c.what != claim::kind::published) return {};
    identity_ = file_identity(fresh->name.path());
    std::swap(socket_, fresh->socket);
    return std::move(fresh->socket);
}

void listener_core::withdraw() {
    std::lock_guard lock(path_mutex_);
    if (!path_.empty() && !identity_.empty() && file_identity(path_) == identity_) ::unlink(path_.c_str());
    path_.clear();
}

void listener_core::stop() {
    // The path goes first, while the socket still listens: until then no
    // starting copy can take it for a dead one.
    withdraw();
    if (thread_.joinable()) {
        stopping_ = true;
        if (wake_write_) {
            const char wake = 0;
            [[maybe_unused]] const auto woken = sys::write_all(wake_write_.get(), {&wake, 1});
        }
        thread_.join();
    }
    socket_.reset();
}

}  // namespace detail
}  // namespace vantle::guard
