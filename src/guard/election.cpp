// The election: what a starting copy is, and a second copy's hand-over
// (the protocol is told in guard.h).

#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/system.h"
#include "guard/guard.h"
#include "guard/listener.h"
#include "guard/path_claim.h"
#include "guard/peer_credentials.h"
#include "guard/socket.h"
#include "guard/test_hooks.h"

namespace vantle::guard {

using namespace detail;

namespace {

// One byte from the peer within the deadline; nothing on end-of-file, error
// or timeout.
std::optional<char> receive_byte(int fd, milliseconds deadline) {
    if (!sys::wait_readable(fd, clock::now() + deadline).value_or(false)) return std::nullopt;
    char byte;
    const auto n = sys::recv(fd, {&byte, 1});
    if (!n || *n == 0) return std::nullopt;
    return byte;
}

enum class hand_over { taken, taken_and_window_ends_start_up, not_taken, send_failed };

// The second copy's side of one exchange.
hand_over hand_launch_over(int fd, const std::string& bytes, const guard_options& options) {
    if (!sys::send_all(fd, bytes, send_without_sigpipe_flags())) return hand_over::send_failed;
    // The end of the message, while the answer can still come back.
    if (::shutdown(fd, SHUT_WR) != 0) return hand_over::send_failed;
    if (receive_byte(fd, options.answer_deadline) != taken_answer) return hand_over::not_taken;
    // The first copy closes right after its answer: an older one's end of
    // file comes at once.
    return receive_byte(fd, options.answer_deadline) == window_ends_start_up_answer
               ? hand_over::taken_and_window_ends_start_up
               : hand_over::taken;
}

// What one election round came to.
struct round_result {
    guard_role role = guard_role::without_guard;
    std::unique_ptr<guard_listener> listener;
    hand_over handed = hand_over::taken;  // second copy only
    std::optional<sys::failed_call> lock_failure;
};

round_result as_second_copy(int fd, const std::string& bytes, const guard_options& options) {
    round_result r;
    if (peer_user_id(fd) != ::geteuid()) return r;
    r.role = guard_role::second_copy;
    if (options.before_hand_over)
        if (const auto first = peer_process_id(fd)) options.before_hand_over(*first);
    r.handed = hand_launch_over(fd, bytes, options);
    return r;
}

round_result elect_under_lock(const guard_options& options, const std::string& bytes) {
    round_result r;
    // One that cannot be had leaves the election to link() alone.
    std::optional<election_lock> lock;
    if (auto taken = election_lock::take(options))
        lock.emplace(std::move(*taken));
    else
        r.lock_failure = taken.error();
    if (lock && options.hooks && options.hooks->at_step) options.hooks->at_step(election_step::locked);

    std::optional<private_listener> prepared;
    claim c = claim_path(options, [&]() -> const std::string* {
        if (!prepared)
            if (auto made = listen_privately(options.socket_path)) prepared.emplace(std::move(*made));
        return prepared ? &prepared->name.path() : nullptr;
    });
    switch (c.what) {
        case claim::kind::live: {
            lock.reset();  // the hand-over needs no lock, and may take a while
            round_result second = as_second_copy(c.live.get(), bytes, options);
            second.lock_failure = r.lock_failure;
            return second;
        }
        case claim::kind::published:
            r.role = guard_role::first_copy;
            r.listener = std::make_unique<guard_listener>(std::make_unique<detail::listener_core>(
                std::move(prepared->socket), options.socket_path, file_identity(prepared->name.path())));
            return r;
        case claim::kind::failed:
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
        const auto c = connect_to(path, options);
        if (c) return as_second_copy(c->get(), bytes, options);
        if (!errnos::nobody_listens(c.error().number)) return {};
        if (c.error().number == ECONNREFUSED && options.hooks && options.hooks->at_step)
            options.hooks->at_step(election_step::refused);
    }
    return elect_under_lock(options, bytes);
}

}  // namespace

guard_options::guard_options() : refused_rechecks(refused_connect_means_no_listener() ? 0 : 5) {}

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

election elect(const guard_options& options, const launch_message& message) {
    election result;
    if (!fits_socket_address(options.socket_path)) return result;
    const std::string bytes = encode_launch_message(message);
    // A launch not answered (the first copy was closing, or the send
    // failed) is tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        round_result r = elect_once(options, bytes);
        const bool taken = r.handed == hand_over::taken || r.handed == hand_over::taken_and_window_ends_start_up;
        if (r.role != guard_role::second_copy || taken) {
            result.role = r.role;
            result.listener = std::move(r.listener);
            result.lock_failure = r.lock_failure;
            result.first_copy_ends_start_up =
                r.role == guard_role::second_copy && r.handed == hand_over::taken_and_window_ends_start_up;
            return result;
        }
        // A listener of ours took the connection twice: it may have the
        // launch (an older build answers nothing), and a window of our own
        // would be a second one.
        if (attempt == 1) result.role = guard_role::second_copy;
    }
    return result;
}

}  // namespace vantle::guard
