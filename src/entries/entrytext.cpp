/*
 * Formats stored entry rows for display and search. dateText caches each ISO date's display text,
 * line builds an EntryLine from a row, and entryMatches applies the search rule to the shown
 * texts.
 */
#include "entries/entrytext.h"

QString EntryTextMaker::dateText(const QString& isoDate)
{
    auto found = m_dates.constFind(isoDate);
    if (found != m_dates.cend())
        return *found;
    const QString text = m_forms.storedDateText(isoDate);
    m_dates.insert(isoDate, text);
    return text;
}

EntryLine EntryTextMaker::line(const QString& journalId, const EntryRow& row)
{
    return EntryLine{journalId, row.entryId, row.date, row.time, dateText(row.date),
                     timeText(row.time), row.entry};
}

void appendPaneBlock(QString& pane, const QString& timeText, const QString& entry)
{
    pane += timeText + u"\r\n" + entry + u"\r\n\r\n";
}

bool entryMatches(const QString& phrase, const QString& entry, const QString& dateText,
                  const QString& timeText)
{
    // An empty entry never matches, even when its date or time text holds the phrase.
    if (entry.isEmpty())
        return false;
    return entry.contains(phrase, Qt::CaseSensitive) || dateText.contains(phrase, Qt::CaseSensitive)
        || timeText.contains(phrase, Qt::CaseSensitive);
}
