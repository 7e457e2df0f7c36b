#ifndef WINDOWICON_H
#define WINDOWICON_H

#include <QIcon>

// The application's icon for the window on platforms where the executable
// carries no icon of its own (on Windows the resource script provides it).
QIcon t7t9_window_icon();

#endif // WINDOWICON_H
