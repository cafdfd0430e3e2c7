#include "gui/tray/traybackend.h"

QtTrayBackend::QtTrayBackend(QObject* parent)
    : TrayBackend(parent)
    , m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayBackend::activated);
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayBackend::balloonClicked);
}

bool QtTrayBackend::available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayBackend::add(const QIcon& icon, const QString& tip)
{
    m_icon->setIcon(icon);
    m_icon->setToolTip(tip);
    m_icon->show();
}

void QtTrayBackend::setIcon(const QIcon& icon)
{
    m_icon->setIcon(icon);
}

void QtTrayBackend::setTip(const QString& tip)
{
    m_icon->setToolTip(tip);
}

void QtTrayBackend::remove()
{
    m_icon->hide();
}

void QtTrayBackend::showBalloon(const QString& title, const QString& text, int timeoutMs)
{
    // A null icon: the balloon carries no icon of its own.
    m_icon->showMessage(title, text, QIcon(), timeoutMs);
}

void QtTrayBackend::clearBalloon()
{
    // Nothing to send: every balloon is shown with a time-out and goes away by
    // itself. Asking for an empty one would not close the last one wherever a
    // notification service shows the balloons: it would post a new, empty
    // notification that never expires.
}

void QtTrayBackend::setMenu(QMenu* menu)
{
    m_icon->setContextMenu(menu);
}
