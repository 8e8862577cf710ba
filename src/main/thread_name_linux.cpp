#include "main/process_startup.h"

namespace vantle {

// On Linux the main thread's name is the process's own name, the one that
// ps, top and pgrep show: naming it "main" would rename the program. The
// main thread therefore keeps the executable's name here.
void name_main_thread() {}

}  // namespace vantle
