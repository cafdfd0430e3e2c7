#include "gui/tray/csystray.h"

#include "gui/common/windowservices.h"
#include "gui/tray/traybackend.h"

#include <algorithm>
#include <limits>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Cuts a text to the field of the notification area, never inside a
// surrogate pair.
QString fitted(const QString& text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    int length = maxLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// Milliseconds for a count of seconds, kept within what a timer takes.
int milliseconds(int seconds)
{
    return int(std::min<qint64>(qint64(seconds) * 1000, std::numeric_limits<int>::max()));
}

bool givesPicture(const QIcon& icon)
{
    return !icon.isNull() && !icon.pixmap(16, 16).isNull();
}

} // namespace

cSysTray::cSysTray(QObject* parent)
    : QObject(parent)
    , m_icon(applicationIcon())
    , m_backend(std::make_unique<QtTrayBackend>())
{
    connectBackend();
}

cSysTray::~cSysTray()
{
    setInTray(false);
}

void cSysTray::connectBackend()
{
    connect(m_backend.get(), &TrayBackend::activated, this, &cSysTray::onActivated);
    connect(m_backend.get(), &TrayBackend::balloonClicked, this, &cSysTray::onBalloonClicked);
    m_backend->setMenu(m_menu);
}

void cSysTray::setMenu(QMenu* menu)
{
    m_menu = menu;
    m_backend->setMenu(menu);
}

void cSysTray::setBackend(std::unique_ptr<TrayBackend> backend)
{
    if (m_added)
        m_backend->remove();
    m_backend = std::move(backend);
    connectBackend();
    if (m_added)
        m_backend->add(m_icon, fitted(m_tip, MaxTipLength));
}

bool cSysTray::trayAvailable() const
{
    return m_backend->available();
}

void cSysTray::setTrayIcon(const QIcon& icon)
{
    if (!givesPicture(icon))
        return;
    if (m_added)
        m_backend->setIcon(icon);
    m_icon = icon;
    emit trayIconChanged(m_icon);
}

void cSysTray::setTrayTip(const QString& tip)
{
    if (m_added)
        m_backend->setTip(fitted(tip, MaxTipLength));
    m_tip = tip;
    emit trayTipChanged(m_tip);
}

void cSysTray::setInTray(bool inTray)
{
    if (inTray == m_inTray)
        return;
    if (inTray) {
        m_backend->add(m_icon, fitted(m_tip, MaxTipLength));
        m_added = true;
    } else if (m_added) {
        m_backend->remove();
        m_added = false;
    }
    m_inTray = inTray;
    emit inTrayChanged(m_inTray);
}

void cSysTray::ShowBalloon(const QString& tip, const QString& title, int showTimer, bool showOnce)
{
    if (showOnce && m_onceCount >= 1)
        return;
    if (m_added)
        m_backend->showBalloon(fitted(title, MaxBalloonTitleLength),
                               fitted(tip, MaxBalloonTextLength),
                               showTimer > 0 ? milliseconds(showTimer) : DefaultBalloonTimeoutMs);
    m_balloonShowing = true;
    if (showOnce)
        ++m_onceCount;
    if (showTimer >= 1)
        waitForBalloon(showTimer);
}

void cSysTray::waitForBalloon(int seconds)
{
    QPointer<cSysTray> self(this);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &cSysTray::balloonClosed, &loop, &QEventLoop::quit);
    deadline.start(milliseconds(seconds));
    if (m_balloonShowing)
        loop.exec();
    // The loop may have run the control's own destruction.
    if (!self)
        return;
    // Only the notification area's own report lowers the flag; clearing the
    // balloon here leaves it as it is.
    if (m_balloonShowing && m_added)
        m_backend->clearBalloon();
}

void cSysTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    int button = 0;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        button = 1;
        emit MouseDown(button, m_iconId);
        break;
    case QSystemTrayIcon::Context:
        button = 2;
        emit MouseDown(button, m_iconId);
        break;
    case QSystemTrayIcon::DoubleClick:
        button = 1;
        emit MouseDblClick(button, m_iconId);
        break;
    default:
        return;
    }
    // Qt reports the press alone. When the button is still held, the icon is
    // a window of this program (the XEmbed tray) and its release comes here as
    // a mouse event; otherwise (a notification service's click) the release is
    // not told apart from the press and follows it at once.
    // A double click's own release comes as it does after a press.
    const Qt::MouseButton held = button == 1 ? Qt::LeftButton : Qt::RightButton;
    if (QGuiApplication::mouseButtons() & held)
        awaitRelease(held);
    else if (reason != QSystemTrayIcon::DoubleClick)
        emit MouseUp(button, m_iconId);
}

void cSysTray::awaitRelease(Qt::MouseButton button)
{
    if (m_awaitedRelease == Qt::NoButton)
        QCoreApplication::instance()->installEventFilter(this);
    m_awaitedRelease = button;
}

bool cSysTray::eventFilter(QObject* watched, QEvent* event)
{
    // The release goes to the window that took the press (the icon's) and,
    // of the two deliveries, its widget's is counted.
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()
        && static_cast<QMouseEvent*>(event)->button() == m_awaitedRelease) {
        const int button = m_awaitedRelease == Qt::LeftButton ? 1 : 2;
        m_awaitedRelease = Qt::NoButton;
        QCoreApplication::instance()->removeEventFilter(this);
        emit MouseUp(button, m_iconId);
    }
    return QObject::eventFilter(watched, event);
}

void cSysTray::onBalloonClicked()
{
    m_balloonShowing = false;
    emit balloonClosed();
}
