#include <pthread.h>

#include "main/process_startup.h"

namespace vantle {

// On macOS a thread's name is its own; the process keeps its name.
void name_main_thread() { pthread_setname_np("main"); }

}  // namespace vantle
