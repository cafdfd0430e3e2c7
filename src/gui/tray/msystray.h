#pragma once

namespace mSysTray {
// True while the main window is hidden in the tray.
extern bool MinimizedToTray;
} // namespace mSysTray
