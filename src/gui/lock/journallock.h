#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class cSysTray;
class EntryView;
class JournalChooser;
struct CommandContext;

// Locks the open journal with a password: an open entry dialog's text kept
// as a draft first, then the journal closed, its key forgotten and its
// entries cleared from the window. It locks after a chosen time without
// input (a setting; 0 never), when the desktop's screen saver starts
// (org.freedesktop.ScreenSaver's ActiveChanged on the session bus) or the
// login manager locks this session (login1's Lock on the system bus), and on
// Ctrl+L. While locked, the tray icon's tip says so.
class JournalLock : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> parkOpenDialog;
        std::function<void()> closeJournal;
    };
    JournalLock(const CommandContext& context, JournalChooser& journals, EntryView& entries,
                cSysTray& tray, Actions actions, QObject* parent = nullptr);

    // The time without input after which a journal locks, in seconds; 0 for
    // never. Kept per user (quillvane/writing.ini), read when the lock is made.
    static int idleSeconds();
    static void setIdleSeconds(int seconds);
    static constexpr int kDefaultIdleSeconds = 600;
    // What the tray icon's tip adds while a journal is locked.
    static QString lockedTip();

    static constexpr QKeyCombination kLockKeys{Qt::CTRL | Qt::Key_L};

public slots:
    // Locks now, when a journal with a password is open.
    void lockNow();

public:
    // Asks for the time without input after which a journal locks.
    void chooseIdleTime();
    bool isLocked() const { return m_locked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void screenSaverActiveChanged(bool active);

private:
    bool journalWithPasswordOpen() const;
    void showLocked(bool locked);
    void restartIdleTimer();

    const CommandContext& m_context;
    JournalChooser& m_journals;
    EntryView& m_entries;
    cSysTray& m_tray;
    Actions m_actions;
    QTimer m_idle;
    int m_idleSeconds = kDefaultIdleSeconds;
    bool m_locked = false;
};
