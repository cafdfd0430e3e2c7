#pragma once

#include <QDate>
#include <QObject>
#include <QTime>
#include <QTimer>

class cSysTray;
struct CommandContext;

// A reminder to write, once a day at a chosen time, through the tray icon's
// balloon (the desktop's notifications where it has them); not shown when a
// journal already has an entry of today. Off until a time is chosen (kept per
// user in quillvane/writing.ini).
class DailyReminder : public QObject {
    Q_OBJECT

public:
    DailyReminder(const CommandContext& context, cSysTray& tray, QObject* parent = nullptr);

    // An invalid time: off.
    static QTime reminderTime();
    static void setReminderTime(const QTime& time);
    static QString reminderText();

    // "Daily Reminder…": asks for the time, HH:MM, or "off".
    void chooseTime();
    // Shows the reminder when its time of `now`'s day has come, it was not
    // shown that day yet, and no journal has an entry of that day.
    void check(const QDateTime& now);

private:
    const CommandContext& m_context;
    cSysTray& m_tray;
    QTimer m_clock;
    QDate m_shownOn;
};
