#pragma once

#include <QDate>
#include <QMap>
#include <QStringView>

// What a journal's entries add up to: how many, how many words, on how many
// days, the longest run of consecutive days written and the run that goes on
// now, and the entries of each day.
struct JournalStats {
    int entries = 0;
    qint64 words = 0;
    int daysWritten = 0;
    int longestRun = 0;
    // The run that ends today, or yesterday while today has no entry yet.
    int currentRun = 0;
    QMap<QDate, int> entriesPerDay;
};

// Adds entries up one at a time, as a walk of the journal hands them over.
class JournalStatsCounter {
public:
    void add(QDate date, QStringView text);
    JournalStats result(QDate today) const;

    // Words: runs of letters, digits and combining marks.
    static qint64 wordCount(QStringView text);

private:
    JournalStats m_stats;
};
