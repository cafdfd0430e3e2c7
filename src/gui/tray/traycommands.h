#pragma once

#include <QTimer>

class QWidget;
class cSysTray;

// Minimize to tray: the main window hides into the tray icon when minimized
// and comes back with a click on the icon.
class TrayCommands {
public:
    TrayCommands(QWidget& window, cSysTray& tray);

    // The window's state changed (Form1.Form_Resize).
    void windowStateChanged();
    // A click on the tray icon (cSysTray1_MouseUp).
    void iconClicked();

private:
    void watchTray();

    QWidget& m_window;
    cSysTray& m_tray;
    // While the window is hidden: whether the tray is still there.
    QTimer m_trayWatch;
};
