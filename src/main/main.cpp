// The shell's entry. Its story goes on in run_shell.cpp: elect, then hand
// the launch over and end, or start the toolkit, the node and the window.

#include "main/process_startup.h"
#include "main/run_shell.h"

int main(int argc, char** argv) {
    // Standard descriptors, SIGPIPE, the thread's name and the web engine's
    // environment, while no other thread exists.
    vantle::prepare_process();
    vantle::run_shell(argc, argv, vantle::standard_steps());
}
