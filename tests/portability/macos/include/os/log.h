// The unified log's interface, as far as the shell uses it.
#pragma once
typedef struct os_log_s* os_log_t;
#ifdef __cplusplus
extern "C" {
#endif
extern struct os_log_s _os_log_default;
#ifdef __cplusplus
}
#endif
#define OS_LOG_DEFAULT (&_os_log_default)
// The SDK's macro takes a constant format ("%{public}s" and the like)
// and its arguments.
static inline void os_log_with_format(os_log_t, const char*, ...) {}
#define os_log(log, format, ...) os_log_with_format((log), "" format, ##__VA_ARGS__)
