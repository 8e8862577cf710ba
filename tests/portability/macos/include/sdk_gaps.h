// What the macOS SDK has and GNUstep's headers lack, declared as the SDK
// declares it, for a compile check of the macOS sources on Linux. Included
// before every source (-include); nothing here is ever linked.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif
int getpeereid(int socket, uid_t* user, gid_t* group);
#ifdef __cplusplus
}
// macOS names only the calling thread.
#include <pthread.h>
int pthread_setname_np(const char* name);
#endif

#define _CS_DARWIN_USER_TEMP_DIR 65537
#define SO_NOSIGPIPE 0x1022
// <sys/un.h>: the peer's process of a connected Unix-domain socket.
#define SOL_LOCAL 0
#define LOCAL_PEERPID 0x002

#ifdef __OBJC__
// CoreFoundation's run loop, which GNUstep does not have.
typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef CFStringRef CFRunLoopMode;
extern "C" {
extern const CFRunLoopMode kCFRunLoopCommonModes;
CFRunLoopRef CFRunLoopGetMain(void);
void CFRunLoopPerformBlock(CFRunLoopRef rl, CFTypeRef mode, void (^block)(void));
void CFRunLoopWakeUp(CFRunLoopRef rl);
}
// libdispatch, which Foundation brings on macOS.
typedef uint64_t dispatch_time_t;
typedef struct dispatch_queue_s* dispatch_queue_t;
#define DISPATCH_TIME_NOW (0ull)
#define NSEC_PER_SEC 1000000000ull
extern "C" {
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
dispatch_queue_t dispatch_get_main_queue(void);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, void (^block)(void));
void dispatch_async(dispatch_queue_t queue, void (^block)(void));
}
#import <AppKit/AppKit.h>
// The Apple event codes AppKit's headers bring from CoreServices.
enum { kCoreEventClass = 'aevt', kAEQuitApplication = 'quit', kAEQuitReason = 'why?' };
typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;
@interface NSAppleEventDescriptor (WhatAnEventIs)
@property(readonly) AEEventClass eventClass;
@property(readonly) AEEventID eventID;
@end
@interface NSApplication (SinceMacOS14)
- (void)activate;
- (void)yieldActivationToApplicationWithBundleIdentifier:(NSString*)bundleIdentifier;
- (void)yieldActivationToApplication:(NSRunningApplication*)application;
@end
static const NSEventType NSEventTypeApplicationDefined = NSApplicationDefined;
// The event masks under their macOS 10.12 names, and local event monitors.
typedef unsigned long long NSEventMask;
static const NSEventMask NSEventMaskLeftMouseDown = NSLeftMouseDownMask;
static const NSEventMask NSEventMaskRightMouseDown = NSRightMouseDownMask;
static const NSEventMask NSEventMaskOtherMouseDown = NSOtherMouseDownMask;
static const NSEventMask NSEventMaskKeyDown = NSKeyDownMask;
static const NSEventMask NSEventMaskLeftMouseUp = NSLeftMouseUpMask;
static const NSEventMask NSEventMaskOtherMouseUp = NSOtherMouseUpMask;
static const NSEventType NSEventTypeKeyDown = NSKeyDown;
@interface NSWorkspace (SinceMacOS10_6)
- (void)activateFileViewerSelectingURLs:(NSArray*)fileURLs;
@end
@interface NSEvent (SinceMacOS10_6)
+ (id)addLocalMonitorForEventsMatchingMask:(NSEventMask)mask handler:(NSEvent* (^)(NSEvent* event))block;
+ (void)removeMonitor:(id)eventMonitor;
@end
#endif
