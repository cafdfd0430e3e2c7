/*
 * Defines the flag the tray code sets while the main window is hidden.
 */
#include "gui/tray/msystray.h"

namespace mSysTray {
bool MinimizedToTray = false;
}
