#import <AppKit/AppKit.h>

#include "toolkit/hand_over.h"

namespace vantle::toolkit {

// Launch Services knows when a second copy ends; there is nothing to tell.
void complete_startup_notification() {}

void yield_activation_to(std::string_view identifier) {
    // From macOS 14 an application comes in front only when the active one
    // lets it (cooperative activation), and the active one is this second
    // copy, which the user just started: it lets the first copy, whose
    // activate then succeeds. Earlier systems need nothing: the first
    // copy's activateIgnoringOtherApps: is honoured. The toolkit has not
    // started here; the shared application object is AppKit's own.
    if (@available(macOS 14.0, *)) {
        NSString* bundle = [[[NSString alloc] initWithBytes:identifier.data()
                                                     length:identifier.size()
                                                   encoding:NSUTF8StringEncoding] autorelease];
        if (bundle) [[NSApplication sharedApplication] yieldActivationToApplicationWithBundleIdentifier:bundle];
    }
}

}  // namespace vantle::toolkit
