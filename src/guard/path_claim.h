#pragma once

// What the election and the listener both do to the published path, and the
// exchange on the wire. Internal to the guard.

#include <sys/un.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/descriptors.h"
#include "base/system.h"
#include "guard/guard.h"

namespace vantle::guard::detail {

using clock = monotonic_clock;
using std::chrono::milliseconds;

// The byte a first copy sends back once it has taken a launch, and the one
// that may follow it: the first copy's window will present itself with the
// launch's activation, which ends the launcher's start-up sequence, so the
// sender leaves it alone. A sender that reads one byte (older builds) is
// served the same.
inline constexpr char taken_answer = 0x06;
inline constexpr char window_ends_start_up_answer = 0x01;

bool fits_socket_address(const std::string& path);
sockaddr_un socket_address(const std::string& path);
// Device and inode of what is at `path` (not followed), or empty.
std::string file_identity(const std::string& path);

// What is at the path: nothing, our own socket file, or something we must
// leave alone (another user's, or not a socket at all).
enum class path_state { absent, ours, foreign };
path_state inspect(const std::string& path);

// A connect to a live listener whose queue is full would wait for room; the
// send timeout bounds that wait too (it ends with EAGAIN).
sys::result<unique_fd> connect_to(const std::string& path, const guard_options& options);
// A refused connect, tried again with back-off where a refusal may only mean
// a full queue.
sys::result<unique_fd> connect_unless_dead(const std::string& path, const guard_options& options);

// A name beside the published path, removed when this goes: once the
// socket is published (under the other name), or when it never will be.
class private_name {
public:
    explicit private_name(std::string path) : path_(std::move(path)) {}
    private_name(private_name&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    private_name& operator=(private_name&&) = delete;
    ~private_name();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A listening socket under a private name, ready to be published.
struct private_listener {
    private_name name;
    unique_fd socket;
};
sys::result<private_listener> listen_privately(const std::string& path);

// The election lock: an flock()ed file, there only while a copy holds it.
class election_lock {
public:
    // An errno when it cannot be had: the open's or the lock's, EPERM for
    // a file that is not a plain file of ours, ETIMEDOUT when another copy
    // holds it past the deadline.
    static sys::result<election_lock> take(const guard_options& options);
    election_lock(election_lock&&) = default;
    election_lock& operator=(election_lock&&) = default;
    ~election_lock();

private:
    election_lock(unique_fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    unique_fd fd_;
    std::string path_;
};

// What one claim on the path came to.
struct claim {
    enum class kind { failed, published, live };
    kind what = kind::failed;
    unique_fd live;  // a listener of ours is there: the connection to it
};

// Everything a would-be first copy does to the path, under the election
// lock when it could be had: a dead socket of ours is removed, a live one is
// connected to, and an absent path gets the private name that `prepare`
// makes on first use.
claim claim_path(const guard_options& options, const std::function<const std::string*()>& prepare);

}  // namespace vantle::guard::detail
