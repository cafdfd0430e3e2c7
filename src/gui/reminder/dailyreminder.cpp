/*
 * Reminds the user to write, through the tray balloon, once a day at a chosen time when no journal
 * has an entry of that day. A timer calls check every thirty seconds while a time is set. The time
 * lives only in the writing settings, so check reads it again each time, and a change made in
 * chooseTime takes effect at the next tick. m_shownOn holds the day the balloon last went out, so
 * each day gets at most one balloon while this object lives.
 */
#include "gui/reminder/dailyreminder.h"

#include "core/common/appinfo.h"
#include "core/common/writingsettings.h"
#include "core/store/journalstore.h"
#include "core/store/textforms.h"
#include "gui/common/commandcontext.h"
#include "gui/tray/csystray.h"

#include <vector>

namespace {
const QString kReminderTime = QStringLiteral("reminder/time");
// Thirty seconds, so the balloon comes at most about half a minute after the chosen time.
constexpr int kCheckIntervalMs = 30 * 1000;

bool anyEntryOn(JournalStore& store, const QString& isoDate)
{
    // The journal ids are gathered first and queried after forEachJournal returns, so
    // datesWithEntries is never called from inside the forEachJournal callback.
    std::vector<qint64> journals;
    store.forEachJournal([&](const JournalRow& journal) {
        journals.push_back(journal.id);
        return true;
    });
    for (const qint64 journal : journals)
        if (!store.datesWithEntries(journal, isoDate, isoDate).isEmpty())
            return true;
    return false;
}
} // namespace

DailyReminder::DailyReminder(const CommandContext& context, cSysTray& tray, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tray(tray)
{
    connect(&m_clock, &QTimer::timeout, this, [this] { check(QDateTime::currentDateTime()); });
    // With no time set the timer stays idle until chooseTime starts it.
    if (reminderTime().isValid())
        m_clock.start(kCheckIntervalMs);
}

QTime DailyReminder::reminderTime()
{
    QSettings settings = writingSettings();
    return QTime::fromString(settings.value(kReminderTime).toString(), QStringLiteral("HH:mm"));
}

void DailyReminder::setReminderTime(const QTime& time)
{
    QSettings settings = writingSettings();
    if (time.isValid())
        settings.setValue(kReminderTime, time.toString(QStringLiteral("HH:mm")));
    else
        settings.remove(kReminderTime);
}

QString DailyReminder::reminderText()
{
    return QStringLiteral("Nothing written today yet: a few lines in your journal?");
}

void DailyReminder::chooseTime()
{
    const QTime current = reminderTime();
    const QString typed = m_context.prompts.inputBox(
        &m_context.window, QStringLiteral("Remind me to write every day at (HH:MM, or \"off\"):"),
        QStringLiteral("Daily Reminder"),
        current.isValid() ? current.toString(QStringLiteral("HH:mm")) : QString());
    // The box gives an empty text for Cancel: that changes nothing.
    const QString trimmed = typed.trimmed();
    const bool off = trimmed.compare(u"off", Qt::CaseInsensitive) == 0;
    // "H:mm" takes both 9:05 and 09:05. A text such as 25:00 or 9.05 gives an invalid time, and
    // the method returns without changing anything.
    const QTime chosen = off ? QTime() : QTime::fromString(trimmed, QStringLiteral("H:mm"));
    if (!off && !chosen.isValid())
        return;
    setReminderTime(chosen);
    if (chosen.isValid())
        m_clock.start(kCheckIntervalMs);
    else
        m_clock.stop();
}

void DailyReminder::check(const QDateTime& now)
{
    const QTime time = reminderTime();
    // Example: with the time 20:00, a check at 19:59:40 returns at once. The check at 20:00:10
    // goes on, and once the balloon has been shown, every later check that day stops here.
    if (!time.isValid() || now.time() < time || m_shownOn == now.date())
        return;
    try {
        if (anyEntryOn(m_context.store, TextForms::isoDate(now.date())))
            return;
    } catch (const StoreError&) {
        return; // the file cannot be read now: the next check tries again
    }
    // This is set only when the balloon is shown. A day that already has an entry never sets it,
    // so each of its checks returns at the store query instead.
    m_shownOn = now.date();
    m_tray.ShowBalloon(reminderText(), QString::fromUtf16(kProductName));
}
