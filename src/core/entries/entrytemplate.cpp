/*
 * Fills the placeholders of a new entry's template and keeps templates in the writing settings
 * under templates/all or templates/journalN, where a journal without its own template falls back
 * to the one for all journals.
 */
#include "core/entries/entrytemplate.h"

#include "core/common/writingsettings.h"

QString filledTemplate(const QString& templateText, const QDateTime& when, const QLocale& locale)
{
    QString text = templateText;
    text.replace(QStringLiteral("{date}"), locale.toString(when.date(), QLocale::ShortFormat));
    text.replace(QStringLiteral("{time}"), locale.toString(when.time(), QLocale::ShortFormat));
    text.replace(QStringLiteral("{weekday}"), locale.dayName(when.date().dayOfWeek()));
    return text;
}

namespace EntryTemplates {
namespace {
QString keyOf(qint64 journalId)
{
    // For example, journal 7 is kept under templates/journal7, and kAllJournals (0) under
    // templates/all.
    return journalId == kAllJournals ? QStringLiteral("templates/all")
                                     : QStringLiteral("templates/journal%1").arg(journalId);
}

} // namespace

QString templateOf(qint64 journalId)
{
    QSettings settings = writingSettings();
    return settings.value(keyOf(journalId)).toString();
}

void setTemplate(qint64 journalId, const QString& text)
{
    QSettings settings = writingSettings();
    // An empty text removes the key, so templateOf returns empty and templateFor falls back to the
    // template for all journals.
    if (text.isEmpty())
        settings.remove(keyOf(journalId));
    else
        settings.setValue(keyOf(journalId), text);
}

QString templateFor(qint64 journalId)
{
    const QString own = templateOf(journalId);
    // If the template for all journals is empty too, the result is empty.
    return own.isEmpty() ? templateOf(kAllJournals) : own;
}
} // namespace EntryTemplates
