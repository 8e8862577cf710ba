#import <AppKit/AppKit.h>
#include <wx/frame.h>

#include "toolkit/native.h"

namespace vantle::toolkit {

void bring_to_front(wxFrame* frame) {
    NSWindow* window = frame->GetWXWindow();
    if (!window) return;
    [window makeKeyAndOrderFront:nil];
    [NSApp activateIgnoringOtherApps:YES];
}

void apply_application_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    NSData* data = [NSData dataWithBytes:png.data() length:png.size()];
    NSImage* image = [[NSImage alloc] initWithData:data];
    if (image) [NSApp setApplicationIconImage:image];
}

}  // namespace vantle::toolkit
