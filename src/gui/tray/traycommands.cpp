#include "gui/tray/traycommands.h"

#include "gui/tray/csystray.h"
#include "gui/tray/msystray.h"

#include <QWidget>

namespace {
constexpr int kTrayWatchIntervalMs = 500;
} // namespace

TrayCommands::TrayCommands(QWidget& window, cSysTray& tray)
    : m_window(window)
    , m_tray(tray)
{
    m_trayWatch.setInterval(kTrayWatchIntervalMs);
    QObject::connect(&m_trayWatch, &QTimer::timeout, &m_trayWatch, [this] { watchTray(); });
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
    m_trayWatch.start();
    // The balloon's text is the program's own, kept as written.
    m_tray.ShowBalloon(QStringLiteral("has been minimized to the system tray.\r\n"
                                      "Click on the blue 'P' icon (P for Pellmark) to "
                                      "bring the software back."),
                       QStringLiteral("Quillvane"), 5, true);
}

void TrayCommands::iconClicked()
{
    m_trayWatch.stop();
    m_window.show();
    mSysTray::MinimizedToTray = false;
}

void TrayCommands::watchTray()
{
    // The tray host went away (its program ended or crashed): with no icon left
    // to click, the hidden window would be lost for good, so it comes back.
    if (!m_tray.trayAvailable())
        iconClicked();
}
