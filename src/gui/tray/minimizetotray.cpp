// Minimize to tray: the main window hides into the tray icon and comes back
// with a click on it.
#include "gui/mainwindow/form1.h"
#include "gui/tray/csystray.h"
#include "gui/tray/msystray.h"

void Form1::Form_Resize()
{
    if (!(windowState() & Qt::WindowMinimized) || mSysTray::MinimizedToTray)
        return;
    // Without a notification area a hidden window could not be brought back:
    // it stays minimized on the taskbar like any other window.
    if (!cSysTray1->inTray() || !cSysTray1->trayAvailable())
        return;
    // Normal state before hiding: under X11, leaving the minimized state maps
    // the window, which would bring a hidden one back as an empty frame. The
    // state change calls this handler again, which then finds nothing to do.
    setWindowState(Qt::WindowNoState);
    hide();
    mSysTray::MinimizedToTray = true;
    cSysTray1->ShowBalloon(QStringLiteral("has been minimized to the system tray.\r\n"
                                          "Click on the blue 'P' icon (P for Pellmark) to "
                                          "bring the software back."),
                           QStringLiteral("Quillvane"), 5, true);
}

void Form1::cSysTray1_MouseUp(int, int)
{
    show();
    mSysTray::MinimizedToTray = false;
}
