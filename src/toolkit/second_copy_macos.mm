// AppKit's headers declare what is sent; the executable does not link
// AppKit, which would load it, and the window server connection with it,
// into every second copy before main. It is loaded here, where a yield may
// be needed, and only there.
#import <AppKit/AppKit.h>

#include <dlfcn.h>
#include <unistd.h>

#include "toolkit/activation_rules.h"
#include "toolkit/second_copy.h"

namespace vantle::toolkit {

// Launch Services knows when a second copy ends; there is nothing to tell.
void complete_startup_notification() {}

bool yield_activation_to(pid_t first_copy) {
    // From macOS 14 an application comes in front only when the active one
    // lets it (cooperative activation). Earlier systems need nothing: the
    // first copy's activateIgnoringOtherApps: is honoured.
    if (@available(macOS 14.0, *)) {
        // A copy started from a terminal or a script is not the active
        // application, and loads nothing of AppKit to hear so.
        if (!may_be_active_application(::getppid())) return false;
        if (!::dlopen("/System/Library/Frameworks/AppKit.framework/AppKit", RTLD_LAZY | RTLD_LOCAL)) return false;
        // No loop runs to drain autoreleased objects: a pool of its own does.
        @autoreleasepool {
            // By name: a reference to the classes themselves would make the
            // executable link AppKit.
            Class running = NSClassFromString(@"NSRunningApplication");
            Class application = NSClassFromString(@"NSApplication");
            if (!running || !application) return false;
            // Launch Services' record of this process: reading it makes no
            // application object.
            NSRunningApplication* itself = [running currentApplication];
            if (!yield_activation(true, itself && itself.active)) return false;
            // The first copy's process: the bundle's identifier would name
            // this copy too.
            NSRunningApplication* first = [running runningApplicationWithProcessIdentifier:first_copy];
            if (!first) return false;
            // yieldActivationToApplication: is the application object's:
            // asking for it makes it, and checks this process in.
            NSApplication* shared = [application sharedApplication];
            if (shared) [shared yieldActivationToApplication:first];
            return shared != nil;
        }
    }
    return false;
}

}  // namespace vantle::toolkit
