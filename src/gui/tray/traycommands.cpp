#include "gui/tray/traycommands.h"

#include "gui/tray/csystray.h"
#include "gui/tray/msystray.h"

#include <QWidget>

TrayCommands::TrayCommands(QWidget& window, cSysTray& tray)
    : m_window(window)
    , m_tray(tray)
{
}

void TrayCommands::windowStateChanged()
{
    if (!(m_window.windowState() & Qt::WindowMinimized) || mSysTray::MinimizedToTray)
        return;
    // Without a notification area a hidden window could not be brought back:
    // it stays minimized on the taskbar like any other window.
    if (!m_tray.inTray() || !m_tray.trayAvailable())
        return;
    // Normal state before hiding: under X11, leaving the minimized state maps
    // the window, which would bring a hidden one back as an empty frame. The
    // state change calls this handler again, which then finds nothing to do.
    m_window.setWindowState(Qt::WindowNoState);
    m_window.hide();
    mSysTray::MinimizedToTray = true;
    // The balloon's text is the program's own, kept as written.
    m_tray.ShowBalloon(QStringLiteral("has been minimized to the system tray.\r\n"
                                      "Click on the blue 'P' icon (P for Pellmark) to "
                                      "bring the software back."),
                       QStringLiteral("Quillvane"), 5, true);
}

void TrayCommands::iconClicked()
{
    m_window.show();
    mSysTray::MinimizedToTray = false;
}
