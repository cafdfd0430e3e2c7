/*
 * Decides when a journal that has a password gets locked, and locks it through the two callbacks
 * it was given. Four triggers lead to lockNow: the single-shot idle timer, the screen saver's
 * D-Bus signal, the login manager's Lock signal, and Ctrl+L caught by an application-wide event
 * filter. The same filter restarts the idle timer on each input event and ends the locked state
 * once the window lists a journal again. The locked state shows as an extra line in the tray tip,
 * put back each time the tray rewrites its tip.
 */
#include "gui/lock/journallock.h"

#include "core/common/writingsettings.h"
#include "core/store/journalstore.h"
#include "gui/common/commandcontext.h"
#include "gui/entries/entryview.h"
#include "gui/journals/journalchooser.h"
#include "gui/tray/csystray.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QKeyEvent>

namespace {
// The setting is kept in seconds, though chooseIdleTime asks for minutes.
const QString kIdleSeconds = QStringLiteral("lock/idleSeconds");

// Desktops send the signal from one of these paths.
constexpr const char* kScreenSaverPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

// The object path of a login session, as systemd spells it: every character
// but ASCII letters and digits (and a digit first) as _ and two hex digits.
QString sessionPath(const QString& sessionId)
{
    QString path = QStringLiteral("/org/freedesktop/login1/session/");
    const QByteArray id = sessionId.toUtf8();
    // Worked example: the id "c2" stays "c2"; the id "2" becomes "_32", since a leading digit is
    // escaped; a "-" becomes "_2d". A non-ASCII character is escaped byte by byte from its UTF-8
    // form.
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char c = id.at(i);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || (digit && i > 0))
            path += QLatin1Char(c);
        else
            path += u'_' + QString::number(uchar(c), 16).rightJustified(2, u'0');
    }
    return path;
}

// Only these event types count as activity; key releases, paints, resizes and timer events never
// restart the idle timer.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}
} // namespace

JournalLock::JournalLock(const CommandContext& context, JournalChooser& journals,
                         EntryView& entries, cSysTray& tray, Actions actions, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_journals(journals)
    , m_entries(entries)
    , m_tray(tray)
    , m_actions(std::move(actions))
{
    // Single-shot: after it fires it runs again only when input restarts it, so an idle session
    // leads to one lock, not one lock per interval.
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &JournalLock::lockNow);
    // Read once here; chooseIdleTime updates this copy and the setting together.
    m_idleSeconds = idleSeconds();
    restartIdleTimer();
    // Filtering the whole application also sees input inside modal dialogs, so typing in the entry
    // dialog counts as activity.
    qApp->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The service name is empty, so the signal is taken from any sender on either path; the result
    // of connect is not checked, so a missing session bus only removes this trigger.
    for (const char* path : kScreenSaverPaths)
        bus.connect(QString(), QString::fromLatin1(path),
                    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                    this, SLOT(screenSaverActiveChanged(bool)));
    // The login manager's Lock of this session (loginctl lock-session).
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    // Without XDG_SESSION_ID there is no session path to listen on, so the login manager's lock is
    // not followed.
    if (!session.isEmpty())
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                             sessionPath(session),
                                             QStringLiteral("org.freedesktop.login1.Session"),
                                             QStringLiteral("Lock"), this, SLOT(lockNow()));
    // The sync status rewrites the tip; a lock keeps its line in it.
    connect(&m_tray, &cSysTray::trayTipChanged, this, [this] { showLocked(m_locked); });
}

int JournalLock::idleSeconds()
{
    QSettings settings = writingSettings();
    // A negative stored value becomes 0 (never); a missing key gives kDefaultIdleSeconds, and a
    // value that is not a number gives 0.
    return qMax(0, settings.value(kIdleSeconds, kDefaultIdleSeconds).toInt());
}

void JournalLock::setIdleSeconds(int seconds)
{
    QSettings settings = writingSettings();
    settings.setValue(kIdleSeconds, qMax(0, seconds));
}

QString JournalLock::lockedTip()
{
    return QStringLiteral("Journal locked: type its password to open it again");
}

// Returns early unless a journal with a password is listed, so the screen saver or Ctrl+L does
// nothing otherwise. The dialog is parked before closeJournal so its text survives the close;
// parkOpenDialog may be empty, but closeJournal is called unconditionally and must be set.
void JournalLock::lockNow()
{
    if (!journalWithPasswordOpen())
        return;
    if (m_actions.parkOpenDialog)
        m_actions.parkOpenDialog();
    m_actions.closeJournal();
    showLocked(true);
}

void JournalLock::chooseIdleTime()
{
    const QString typed = m_context.prompts.inputBox(
        &m_context.window,
        QStringLiteral("Lock a journal with a password after how many minutes without "
                       "typing or moving the mouse? (0: never)"),
        QStringLiteral("Lock After"), QString::number(m_idleSeconds / 60));
    bool number = false;
    // Example: " 5 " gives 5 minutes, stored as 300 seconds; "abc" or "-1" leave the setting
    // untouched. The prompt's default shows whole minutes, so 90 seconds appears as 1.
    const int minutes = typed.trimmed().toInt(&number);
    if (!number || minutes < 0)
        return;
    m_idleSeconds = minutes * 60;
    setIdleSeconds(m_idleSeconds);
    restartIdleTimer();
}

bool JournalLock::journalWithPasswordOpen() const
{
    // Either test needs a listing, so nothing locks while the entry list is empty.
    const std::optional<EntryView::Listing> listing = m_entries.listing();
    if (listing && m_context.store.holdsKeyOf(listing->journalId))
        return true;
    const std::optional<JournalRow> chosen = m_journals.chosen();
    return chosen && chosen->hasPassword() && listing && listing->journalId == chosen->id;
}

void JournalLock::showLocked(bool locked)
{
    // Both branches check endsWith, so repeated calls, such as one after each tray rewrite, never
    // add the line twice or cut off other text.
    m_locked = locked;
    const QString tip = m_tray.trayTip();
    const QString line = u'\n' + lockedTip();
    if (locked && !tip.endsWith(line))
        m_tray.setTrayTip(tip + line);
    else if (!locked && tip.endsWith(line))
        m_tray.setTrayTip(tip.chopped(line.size()));
}

void JournalLock::screenSaverActiveChanged(bool active)
{
    if (active)
        lockNow();
}

void JournalLock::restartIdleTimer()
{
    // Example: 600 seconds starts a 600000 ms timer; 0 stops it, turning idle locking off.
    if (m_idleSeconds > 0)
        m_idle.start(m_idleSeconds * 1000);
    else
        m_idle.stop();
}

bool JournalLock::eventFilter(QObject* watched, QEvent* event)
{
    // The window's Ctrl+L does not reach past a modal dialog (the entry
    // dialog): there the keys lock from here.
    if (event->type() == QEvent::KeyPress && QApplication::activeModalWidget()
        && static_cast<QKeyEvent*>(event)->keyCombination() == kLockKeys) {
        lockNow();
        // Returning true consumes the keystroke, so the modal dialog never receives it.
        return true;
    }
    if (isInput(event->type())) {
        restartIdleTimer();
        // Opened again: a journal is listed once more.
        if (m_locked && m_entries.listing())
            showLocked(false);
    }
    // Every other event is passed on unchanged; only the lock keystroke above is consumed.
    return QObject::eventFilter(watched, event);
}
