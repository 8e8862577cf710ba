#pragma once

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
// builds and scripts do, is served all the same. A second answer byte may
// follow the first: the first copy has a window that will come forward with
// the launch's activation, and that ends the launcher's start-up sequence,
// so the sender must not end it first (a launcher's "done" before the
// window's id reached the window manager loses the activation there). So is the launcher's
// activation (token, start-up id): it rides as trailing arguments, which an
// older first copy takes as arguments and ignores.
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

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "guard/launch_message.h"

namespace vantle::guard {

// "/tmp/" + the identifier with '.' and '-' made '_' + "_si.sock".
std::string guard_socket_path(std::string_view identifier);

// Where copies take turns at the election: in the user's own runtime folder
// when there is one that only the user can write, else beside the socket.
std::string guard_lock_path(std::string_view identifier);

// The largest message a real launch can make: every argument the system lets
// any command line hold, each byte possibly sent as a three-byte U+FFFD, and
// a working directory. Bounded, so that a hostile peer costs at most this.
std::size_t largest_launch_message();
// The most arguments a command line can hold: each takes at least its zero
// byte and a pointer of the space arguments have.
std::size_t most_launch_arguments();

// Seams that let tests drive one interleaving (guard/test_hooks.h).
struct test_hooks;

struct guard_options {
    std::string socket_path;
    // The election lock; empty: the socket path and ".lock".
    std::string lock_path;
    // A peer gets this long to send its whole message and close.
    std::chrono::milliseconds read_deadline{500};
    // A message larger than this, or with more arguments, is dropped whole.
    std::size_t max_message = largest_launch_message();
    std::size_t max_arguments = most_launch_arguments();
    // How often the first copy makes sure its path is still there (a /tmp
    // cleaner may take it) and freshens its times so that it looks in use.
    std::chrono::milliseconds keep_alive_interval{10000};
    // A second copy gives up sending after this long without progress.
    std::chrono::milliseconds send_deadline{2000};
    // A second copy waits this long for the first to say it took the launch.
    std::chrono::milliseconds answer_deadline{3000};
    // A would-be first copy waits this long for another copy's election.
    std::chrono::milliseconds lock_deadline{5000};
    // Connects tried again, with a doubling pause, before a refusing socket
    // counts as dead (where a refusal may only mean a full queue).
    int refused_rechecks;
    std::chrono::milliseconds refused_backoff{10};
    // A second copy calls this with the first copy's process, once it knows
    // it is its own user's, before it sends its launch: where the system
    // lets an application come to the front only when the active one
    // yields to it (macOS 14 and later), the yield must come before the
    // first copy asks to be activated, which it does as the launch arrives.
    std::function<void(pid_t first_copy)> before_hand_over;
    // Unset in the shell.
    std::shared_ptr<const test_hooks> hooks;

    guard_options();
};

using launch_handler = std::function<void(const launch_message&)>;
// Whether this copy will still act on a launch (false once it is closing).
using launch_gate = std::function<bool()>;
// Whether this copy has a window that a launch brings forward now (and so
// ends the launch's start-up sequence as it does).
using window_present = std::function<bool()>;

namespace detail {
class listener_core;  // guard/listener.h
}

// The first copy's end: listens on the guard socket on a thread of its own
// and hands each valid launch message, one at a time, to the handler.
class guard_listener {
public:
    explicit guard_listener(std::unique_ptr<detail::listener_core> core);
    ~guard_listener();  // stop()
    guard_listener(const guard_listener&) = delete;
    guard_listener& operator=(const guard_listener&) = delete;

    // Every whole, valid launch is handed to the handler while `taking`
    // says so, and answered as taken where the sender still listens;
    // otherwise the path is withdrawn first, so that the sender can elect a
    // first copy anew.
    // With `presenting`, a launch that carries an activation is answered
    // with the second byte while there is a window to present.
    void start(const guard_options& options, launch_handler handler, launch_gate taking = nullptr,
               window_present presenting = nullptr);
    // Removes the socket file if it is still this listener's, then ends the
    // thread. Safe to call more than once. A listener that ends by itself
    // (its socket failed) has withdrawn its path already.
    void stop();

private:
    std::unique_ptr<detail::listener_core> core_;
};

enum class guard_role { first_copy, second_copy, without_guard };

struct election {
    guard_role role = guard_role::without_guard;
    std::unique_ptr<guard_listener> listener;  // first copy only, not yet started
    // Second copy only: the first copy's window ends the launcher's start-up
    // sequence; otherwise this copy ends it before it goes.
    bool first_copy_ends_start_up = false;
    // Why the election went on without its lock, where it did: two copies
    // starting at that moment could then both be first.
    std::optional<sys::failed_call> lock_failure;
};

// Decides what this process is. A second copy has handed `message` to the
// first by the time this returns.
election elect(const guard_options& options, const launch_message& message);

}  // namespace vantle::guard
