/*
 * Builds the window icon from the embedded resource :/icon/t7t9.png.
 */
#include "windowicon.h"

QIcon t7t9_window_icon()
{
    return QIcon(QStringLiteral(":/icon/t7t9.png"));
}
