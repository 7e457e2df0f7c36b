#ifndef TOOL_MAIN_H
#define TOOL_MAIN_H

#include <functional>

class Dialog;

// The whole program: the application object, the dialog shown as a
// modeless window, and the event loop until the dialog closes, by its
// close box, Escape, or SIGTERM, SIGINT or SIGHUP. Returns the loop's
// result. `shown`, when given, is called once the dialog is shown; the
// tool itself passes none.
int tool_main(int argc, char *argv[], const std::function<void(Dialog *)> &shown = nullptr);

#endif
