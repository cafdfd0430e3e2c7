/*
 * Counts entries and words as entries are added, and keeps a count per day. When the result is
 * asked for, it derives the days written and both runs from that map. result() works on a copy, so
 * adding may go on after it.
 */
#include "core/stats/journalstats.h"

namespace {
bool isWordPart(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}
} // namespace

qint64 JournalStatsCounter::wordCount(QStringView text)
{
    qint64 words = 0;
    bool inWord = false;
    // Converting to UCS-4 makes a character outside the BMP one code point rather than two
    // surrogates.
    for (const char32_t c : text.toUcs4()) {
        const bool part = isWordPart(c);
        // A word is counted at its first character: "it's 2 go" gives it, s, 2 and go, so 4, since
        // the apostrophe ends a run.
        if (part && !inWord)
            ++words;
        inWord = part;
    }
    return words;
}

void JournalStatsCounter::add(QDate date, QStringView text)
{
    ++m_stats.entries;
    m_stats.words += wordCount(text);
    if (date.isValid())
        ++m_stats.entriesPerDay[date];
}

JournalStats JournalStatsCounter::result(QDate today) const
{
    JournalStats stats = m_stats;
    stats.daysWritten = static_cast<int>(stats.entriesPerDay.size());
    int run = 0;
    QDate previous;
    for (auto day = stats.entriesPerDay.keyBegin(); day != stats.entriesPerDay.keyEnd(); ++day) {
        // Map keys come in date order, so days 1, 2, 3 and 5 give runs 1, 2, 3, 1 and a longest of
        // 3.
        run = previous.isValid() && previous.addDays(1) == *day ? run + 1 : 1;
        stats.longestRun = std::max(stats.longestRun, run);
        previous = *day;
    }
    // With entries on days 3 and 4 and none yet on day 5, today, counting starts at day 4 and
    // gives 2.
    QDate day = stats.entriesPerDay.contains(today) ? today : today.addDays(-1);
    while (stats.entriesPerDay.contains(day)) {
        ++stats.currentRun;
        day = day.addDays(-1);
    }
    return stats;
}
