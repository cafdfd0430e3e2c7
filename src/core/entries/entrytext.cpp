#include "core/entries/entrytext.h"

const EntryTextMaker::Date& EntryTextMaker::date(const QString& isoDate)
{
    if (m_last.iso == isoDate && !m_last.iso.isNull())
        return m_last;
    auto found = m_dates.constFind(isoDate);
    if (found == m_dates.cend())
        found = m_dates.insert(isoDate, Date{isoDate, m_forms.storedDateText(isoDate)});
    m_last = *found;
    return m_last;
}

bool EntrySearch::matches(const QString& phrase, const EntryRecord& record)
{
    if (record.entryUtf8.isEmpty())
        return false;
    if (phrase != m_phrase || m_phrase.isNull()) {
        m_phrase = phrase;
        m_phraseIsValid = QStringView(phrase).isValidUtf16();
        m_phraseUtf8 = phrase.toUtf8();
    }
    // A half character pair is never stored, so such a phrase finds no text.
    if (m_phraseIsValid && record.entryUtf8.contains(m_phraseUtf8))
        return true;
    return m_texts.dateText(record.date).contains(phrase)
        || m_texts.timeText(record.time).contains(phrase);
}

void appendPaneBlock(QString& pane, const QString& timeText, const QString& entry)
{
    pane += timeText + u"\r\n" + entry + u"\r\n\r\n";
}
