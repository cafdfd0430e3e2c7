/*
 * Makes date texts with a cache and matches entry records against a search phrase that may carry
 * tags. The parsed phrase is kept and parsed again only when a different phrase comes in.
 */
#include "core/entries/entrytext.h"

#include "core/tags/tags.h"

const EntryTextMaker::Date& EntryTextMaker::date(const QString& isoDate)
{
    // The last date found acts as a shortcut for rows of the same date. The null check keeps a
    // default, null m_last from matching a null date. The returned reference points at m_last,
    // which the next call overwrites.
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
    // An entry with empty text never matches, not even by its date or time.
    if (record.entryUtf8.isEmpty())
        return false;
    // A null m_phrase forces the first parse, even when the phrase passed in is also null.
    if (phrase != m_phrase || m_phrase.isNull())
        remember(phrase);
    if (m_tags.isEmpty())
        return holds(m_words, record);
    // With tags, every tag must be carried, and words are also required only if any remain after
    // the tags.
    return carriesTags(record) && (m_words.text.isEmpty() || holds(m_words, record));
}

void EntrySearch::remember(const QString& phrase)
{
    m_phrase = phrase;
    const Tags::Query query = Tags::parseQuery(phrase);
    m_tags = query.tags;
    // Without tags the phrase is searched exactly as typed.
    const QString words = m_tags.isEmpty() ? phrase : query.words;
    m_words = Phrase{words, words.toUtf8(), QStringView(words).isValidUtf16()};
}

bool EntrySearch::holds(const Phrase& phrase, const EntryRecord& record)
{
    // A half character pair is never stored, so such a phrase finds no text.
    if (phrase.isValid && record.entryUtf8.contains(phrase.utf8))
        return true;
    // A record also matches when its shown date or time text holds the phrase.
    return m_texts.dateText(record.date).contains(phrase.text)
        || m_texts.timeText(record.time).contains(phrase.text);
}

bool EntrySearch::carriesTags(const EntryRecord& record) const
{
    const QStringList carried = Tags::inUtf8(record.entryUtf8);
    for (const QString& tag : m_tags) {
        if (!carried.contains(tag))
            return false;
    }
    return true;
}

void appendPaneBlock(QString& pane, const QString& timeText, const QString& entry)
{
    // The pane text uses CRLF line ends, with a blank line after each entry.
    pane += timeText + u"\r\n" + entry + u"\r\n\r\n";
}

void appendMarkdownBlock(QString& markdown, const QString& heading, const QString& entry)
{
    markdown += u"**" + heading + u"**\n\n" + entry + u"\n\n";
}
