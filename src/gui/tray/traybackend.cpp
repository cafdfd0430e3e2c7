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
    // Qt closes the balloon it shows when asked for one with no title and no text.
    m_icon->showMessage(QString(), QString(), QIcon(), 0);
}
