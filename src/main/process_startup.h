#pragma once

namespace vantle {

// Makes the process safe to run whatever state it was started in: standard
// descriptors that are closed are opened on /dev/null (so no later open()
// lands on 0, 1 or 2 by accident), SIGPIPE is ignored (a closed pipe is an
// error to handle, not a death), and the main thread is named "main". Also
// sets what the web engine needs in the environment, while no other thread
// exists to read it.
void prepare_process();

// Names the calling thread where that names only the thread.
void name_main_thread();

}  // namespace vantle
