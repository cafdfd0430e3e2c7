/*
 * Builds a repeatable test database. The schema is created first, then journals "Journal 1",
 * "Journal 2" and so on are added inside one transaction, each filled with texts drawn from a
 * fixed word list. Journal 1 gets the requested entry count, including a block on the crowded
 * date, and may have a password so that its entries are written encrypted. Every other journal
 * gets three entries. All randomness comes from one generator, passed through each helper in turn,
 * so the same options and the same call order give the same data.
 */
#include "seed.h"

#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/store/textforms.h"

#include <QDate>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QStringList& vocabulary()
{
    // The list is built once, on first use.
    static const QStringList words = [] {
        QStringList list =
            QStringLiteral(
                "the a rain sun walk garden letter coffee morning evening train city river "
                "friend mother father work meeting idea book music quiet long short bright "
                "tired happy worried wrote read remembered called visited planned cooked "
                "today tomorrow yesterday week year winter summer autumn spring window door")
                .split(u' ');
        // These words add accented letters, non-Latin scripts, an apostrophe and a character
        // outside the Basic Multilingual Plane, which takes two UTF-16 units.
        list << QStringLiteral("café") << QStringLiteral("naïve") << QStringLiteral("Straße")
             << QStringLiteral("日記") << QStringLiteral("Ελλάδα") << QStringLiteral("it's")
             << QStringLiteral("\U0001F600");
        return list;
    }();
    return words;
}

QString makeText(QRandomGenerator& random)
{
    // Mostly short entries, a tail of long ones up to 5 KB.
    const int roll = static_cast<int>(random.bounded(100));
    // A roll of 0–59 aims at 20–219 characters, 60–94 at 200–1499, and 95–99 at 1500–4999. The
    // last word may carry the text a little past its target.
    const int targetLength = roll < 60 ? 20 + static_cast<int>(random.bounded(200))
        : roll < 95                    ? 200 + static_cast<int>(random.bounded(1300))
                                       : 1500 + static_cast<int>(random.bounded(3500));
    // One entry in four is multi-line. In those entries, each gap between words becomes a newline
    // with a chance of 1 in 12.
    const bool multiLine = random.bounded(4) == 0;
    const QStringList& words = vocabulary();
    QString text;
    text.reserve(targetLength + 16);
    while (text.size() < targetLength) {
        if (!text.isEmpty())
            text +=
                multiLine && random.bounded(12) == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
        text += words.at(static_cast<qsizetype>(random.bounded(static_cast<int>(words.size()))));
    }
    // About one entry in a hundred gets kRarePhrase appended.
    if (random.bounded(100) == 0)
        text += u' ' + QString::fromUtf16(kRarePhrase);
    return text;
}

QString isoTimeOf(QRandomGenerator& random)
{
    // The time of day is uniform over 0–86399 seconds after midnight.
    return TextForms::isoTime(QTime(0, 0).addSecs(static_cast<int>(random.bounded(86400))));
}

void fillJournal(JournalStore& store, qint64 journalId, int entries, bool crowded,
                 QRandomGenerator& random)
{
    const QDate first(2015, 1, 1);
    // bounded(days + 1) lets a date fall on 2024-12-31 itself as well as 2015-01-01.
    const int days = static_cast<int>(first.daysTo(QDate(2024, 12, 31)));
    const int onCrowdedDate = crowded ? crowdedDateEntries(entries) : 0;
    const QString crowdedDate = QString::fromUtf16(kCrowdedDate);
    int written = 0;
    while (written < entries) {
        // The first entries of a crowded journal all go to kCrowdedDate. For example, 1000 entries
        // put 250 there, and 10000 put 1000 there because of the cap.
        if (written < onCrowdedDate) {
            store.insertEntry(journalId, crowdedDate, isoTimeOf(random), makeText(random));
            ++written;
            continue;
        }
        // Several entries on many dates.
        const QString date =
            TextForms::isoDate(first.addDays(static_cast<int>(random.bounded(days + 1))));
        // Each other date gets 1 to 4 entries, cut short when the total is reached. A date may be
        // drawn again, so some dates gather more than that.
        const int sameDay = 1 + static_cast<int>(random.bounded(4));
        for (int i = 0; i < sameDay && written < entries; ++i, ++written)
            store.insertEntry(journalId, date, isoTimeOf(random), makeText(random));
    }
}

// A journal with a password, as the program makes one: its entries are
// written encrypted while its key is held.
qint64 insertKeyedJournal(JournalStore& store, const QString& name, const QString& password)
{
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
    store.insertJournal(name, QString::fromUtf16(kCheckedByKeys), keys.stored);
    // The journal is found again by name to get its id. Seeded names are unique, so the lookup
    // finds this row.
    const JournalRow journal = *store.journalNamed(name);
    store.holdKey(journal, std::move(keys.keys.dataKey));
    return journal.id;
}

} // namespace

int crowdedDateEntries(int entries)
{
    // A quarter of the entries, capped at 1000. For example, 100 entries give 25.
    return qMin(1000, entries / 4);
}

QString seedJournalDatabase(const QString& path, const SeedOptions& options)
{
    QString problem = JournalSchema::create(path);
    if (!problem.isEmpty())
        return problem;
    // Only the low 32 bits of the seed reach the generator.
    QRandomGenerator random(static_cast<quint32>(options.seed));
    try {
        JournalStore store;
        store.open(path);
        JournalStore::Transaction transaction(store);
        for (int j = 1; j <= options.journals; ++j) {
            const QString name = QStringLiteral("Journal %1").arg(j);
            const bool keyed = j == 1 && !options.firstPassword.isEmpty();
            const qint64 id = keyed ? insertKeyedJournal(store, name, options.firstPassword)
                                    : store.insertJournal(name, QStringLiteral(""));
            fillJournal(store, id, j == 1 ? options.entries : 3, j == 1, random);
            // The held key is dropped after each journal, so later journals are not written under
            // the first journal's key.
            store.forgetKey();
        }
        // One commit covers every journal. A StoreError returns its description, and the file made
        // by JournalSchema::create is not removed here.
        transaction.commit();
    } catch (const StoreError& error) {
        return error.description();
    }
    return {};
}
