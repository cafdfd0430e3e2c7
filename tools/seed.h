#pragma once

#include <QString>

// Fills a journal database with realistic, deterministic data: the first
// journal ("Journal 1") holds `entries` entries over ten years, with several
// entries on many dates and one date (2020-06-15) holding up to 1,000 entries;
// every other journal holds a few. Texts run from a few words to 5 KB, some on
// several lines, some with non-ASCII letters.
struct SeedOptions {
    int journals = 1;
    int entries = 1000;
    quint64 seed = 1;
    QString firstPassword; // empty: no password
};

// A phrase that about one entry in a hundred holds, and one that none holds.
inline constexpr char16_t kRarePhrase[] = u"lighthouse keeper";
inline constexpr char16_t kAbsentPhrase[] = u"zeppelin";

// The date that holds the most entries of the first journal.
inline constexpr char16_t kCrowdedDate[] = u"2020-06-15";
int crowdedDateEntries(int entries);

// Creates PATH (which must not exist) and fills it. Empty text on success.
QString seedJournalDatabase(const QString& path, const SeedOptions& options);
