#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.h"

namespace vantle {

// Starts `program` as the node: argument zero the path and nothing more, the
// shell's environment with VANTLE_CONTROL_OPEN=0, standard streams on
// /dev/null, the shell's working directory and process group, and no other
// descriptor of the shell's. The node is let go at once: nothing waits for
// it, and it never becomes the shell's zombie. Returns the node's process
// id (0 where it is not known), for telling whether it still runs, never
// for signalling it; or the call that kept it from starting (execve itself
// when the file cannot be run; a pipe, a fork, or the standard streams).
sys::result<pid_t> spawn_node(const std::string& program);

// "could not start {path}: {description} (os error {n})", the path made
// valid UTF-8; a call other than execve is named before the description
// ("fork: Resource temporarily unavailable").
std::string launch_failure_message(const std::string& program, const sys::failed_call& failed);

// spawn_node, with a desktop notice on failure, whose error is described in
// the system's words (after the call's name, for a call other than execve).
outcome<pid_t> launch_node(const std::string& program);

// The environment the node gets: `environment` (NAME=value entries) as the
// user gave it (what the shell set for its own engine put back, see
// base/environment.h), with VANTLE_CONTROL_OPEN set to "0", added or
// replacing an inherited value, and without the launcher's start-up
// tokens (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN), which are the shell's.
std::vector<std::string> node_environment(char** environment);

}  // namespace vantle
