#pragma once

// Seams of the guard for tests: where a test holds a copy in its election,
// or makes a system call fail, to reach one interleaving or failure path.
// The shell sets none.

#include <functional>

#include "guard/guard.h"

namespace vantle::guard {

enum class election_step {
    refused,  // a connect was refused; the lock is not taken yet
    locked,   // this copy holds the election lock
};

struct test_hooks {
    std::function<void(election_step)> at_step;
    std::function<bool()> refuse_connect;  // true: report this connect as refused
    std::function<int()> accept_error;     // non-zero: the listener's accept fails with it
};

}  // namespace vantle::guard
