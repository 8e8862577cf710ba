// The reference for a second copy's hand-over: a program that initialises
// the window toolkit (wx on GTK: the display connection included) and exits.
#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    int one = 1;
    (void)argc;
    if (!wxEntryStart(one, argv)) return 1;
    return 0;
}
