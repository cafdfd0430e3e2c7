#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The text a new entry starts with: a template with {date}, {time} and
// {weekday} filled in as the locale writes them (its short date and time,
// the day's full name). Other braces stay as they are.
QString filledTemplate(const QString& templateText, const QDateTime& when, const QLocale& locale);

// The templates, kept per user in quillvane/writing.ini: one per journal
// (by its number in the file) and one for all journals, which a journal
// without one of its own uses. An empty template is none.
namespace EntryTemplates {
inline constexpr qint64 kAllJournals = 0;
QString templateOf(qint64 journalId); // kAllJournals: the one for all
void setTemplate(qint64 journalId, const QString& text);
// The template a new entry of the journal starts with.
QString templateFor(qint64 journalId);
} // namespace EntryTemplates
