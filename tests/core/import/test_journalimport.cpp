/*
 * Tests that importing a source writes its entries into the store, using folder and store helpers
 * from the test support code. The tests feed importEntries either an in-memory ImportSource built
 * by sourceOf or a SourceReader over a text file. An optional progress callback gets the count
 * done and the total, and returning false from it cancels the import. An optional last callback is
 * asked to put the key of a password-protected journal into the store. Where an import is refused
 * or cancelled, the tests compare the database bytes or rows before and after, so a partial write
 * would be caught.
 */
#include "core/crypto/journalcrypto.h"
#include "core/import/journalimport.h"
#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QDate>
#include <QDir>
#include <QTest>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {

// Password for the keys of the journal made by keyedJournal; the key provider and the reads later
// on unwrap with this same value.
const QString kPassword = u"harbour fog"_s;

// Wraps the entries as the single journal of a source; an empty journal name leaves the target to
// the other arguments of importEntries.
ImportSource sourceOf(const QString& journalName, const std::vector<ImportedEntry>& entries)
{
    ImportSource source;
    source.journals.push_back({journalName, entries});
    return source;
}

// The second and third items are identical, so the import must keep both: a duplicate inside the
// source is an entry in its own right, not a repeat of one already stored.
const std::vector<ImportedEntry> kEntries = {
    {u"2024-05-01"_s, u"09:30:00"_s, u"Title only."_s},
    {u"2024-05-01"_s, u"23:59:00"_s, u"Starred *\nZürich café"_s},
    {u"2024-05-01"_s, u"23:59:00"_s, u"Starred *\nZürich café"_s}, // written twice
    {u"2024-05-02"_s, u"00:05:00"_s, u"Life is good."_s},
};

// Ordering by entry_id gives the rows in the order they were inserted, so each comparison also
// checks the import order.
const QString kEntryRows = u"SELECT j.name, e.entry_date, e.entry_time, e.entry FROM Entries e "
                           u"JOIN Journals j USING (journal_id) ORDER BY e.entry_id"_s;

// A journal with keys whose key the store does not hold.
JournalRow keyedJournal(JournalStore& store, const QString& name)
{
    // The new keys are stored with the journal but never passed to holdKey, so the store knows the
    // journal is locked yet cannot encrypt for it.
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(kPassword);
    store.insertJournal(name, QString::fromUtf16(kCheckedByKeys), keys.stored);
    return *store.journalNamed(name);
}

QStringList texts(JournalStore& store, qint64 journalId)
{
    QStringList lines;
    // Reads through the store rather than the raw file, so the texts of a keyed journal come back
    // readable only while its key is held.
    store.forEachEntry(journalId, [&](const EntryRow& row) {
        lines << row.date + u'|' + row.time + u'|' + row.entry;
        return true;
    });
    return lines;
}

} // namespace

// Writing what a source holds into the file: a backup first, one transaction,
// each entry once, encrypted for a journal with a password, noted for sync.
class TestJournalImport : public QObject {
    Q_OBJECT

private slots:
    void importsOnceOnly()
    {
        JournalFolder folder;
        // Here the target is empty and "journal" names a journal to create, which the first
        // outcome reports as created.
        const ImportOutcome first =
            importEntries(folder.store(), sourceOf(QString(), kEntries), QString(), u"journal"_s);
        QCOMPARE(first.journals.size(), 1u);
        QCOMPARE(first.journals[0].name, u"journal"_s);
        QVERIFY(first.journals[0].created);
        // Four, not three: the twice-written entry is added twice.
        QCOMPARE(first.added(), 4);
        QCOMPARE(first.alreadyThere(), 0);
        QVERIFY(QFile::exists(first.backupCopy));
        const QStringList rows{u"journal|2024-05-01|09:30:00|Title only."_s,
                               u"journal|2024-05-01|23:59:00|Starred *\nZürich café"_s,
                               u"journal|2024-05-01|23:59:00|Starred *\nZürich café"_s,
                               u"journal|2024-05-02|00:05:00|Life is good."_s};
        QCOMPARE(folder.rows(kEntryRows), rows);
        // Every entry waits to be sent, as any new entry does.
        QCOMPARE(folder.rows(u"SELECT count(*) FROM SyncEntries WHERE entry_id IS NOT NULL"_s),
                 QStringList{u"4"_s});

        // The same four entries again match the four stored ones one for one, so nothing is added
        // and no journal is created.
        const ImportOutcome again =
            importEntries(folder.store(), sourceOf(QString(), kEntries), QString(), u"journal"_s);
        QCOMPARE(again.added(), 0);
        QCOMPARE(again.alreadyThere(), 4);
        QVERIFY(!again.journals[0].created);
        QCOMPARE(folder.rows(kEntryRows), rows);

        // One more of the twice-written entry in the source: one more is added.
        std::vector<ImportedEntry> more = kEntries;
        // Now the entry appears three times in the source against two stored copies, so exactly
        // one more is added (3 - 2 = 1).
        more.push_back(kEntries[1]);
        QCOMPARE(importEntries(folder.store(), sourceOf(QString(), more), u"journal"_s, {}).added(),
                 1);
    }

    // No text of a journal with a password is written in the clear; without
    // its key the import is refused before anything is written.
    void encryptsForAJournalWithAPassword()
    {
        JournalFolder folder;
        JournalStore& store = folder.store();
        const JournalRow journal = keyedJournal(store, u"Private"_s);
        // A snapshot of the whole database file; the refused import must leave every byte as it
        // was, backups and sync notes included.
        const QByteArray before = readBytes(folder.databasePath());
        try {
            importEntries(store, sourceOf(QString(), kEntries), u"Private"_s, {});
            QFAIL("imported into a journal whose key is not held");
        } catch (const ImportError& refused) {
            QCOMPARE(refused.description(),
                     u"Private has a password: open it with its password first."_s);
        }
        QCOMPARE(readBytes(folder.databasePath()), before);

        int asked = 0;
        // The source calls its journal "Elsewhere" but the entries go into Private; the callback
        // runs once, when the key is needed, and hands the store the key unwrapped with the
        // password.
        const ImportOutcome outcome = importEntries(
            store, sourceOf(u"Elsewhere"_s, kEntries), u"Private"_s, {}, {},
            [&](JournalStore& into, const JournalRow& row) {
                ++asked;
                into.holdKey(row,
                             *JournalCrypto::unwrapWithPassword(row.keys.passwordWrap, kPassword));
            });
        QCOMPARE(asked, 1);
        QCOMPARE(outcome.added(), 4);
        // The store is closed before the raw bytes are scanned, so what is read is the file as the
        // store left it.
        store.close();
        const QByteArray file = readBytes(folder.databasePath());
        for (const char16_t* text : {u"Title only.", u"Zürich café", u"Life is good."})
            QVERIFY2(!holdsText(file, QString::fromUtf16(text)), "a text written in the clear");
        // Backups taken before the import must not hold the new text in the clear either.
        for (const QString& copy : QDir(folder.path() + u"/backups"_s).entryList(QDir::Files))
            QVERIFY(!holdsText(readBytes(folder.path() + u"/backups/"_s + copy), u"Title only."_s));

        // The journal row from before the import still works after reopening, and the key is given
        // again before the texts are read back.
        store.open(folder.databasePath());
        store.holdKey(journal,
                      *JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, kPassword));
        QCOMPARE(texts(store, journal.id),
                 (QStringList{u"2024-05-01|09:30:00|Title only."_s,
                              u"2024-05-01|23:59:00|Starred *\nZürich café"_s,
                              u"2024-05-01|23:59:00|Starred *\nZürich café"_s,
                              u"2024-05-02|00:05:00|Life is good."_s}));
    }

    // A file is read once for what it holds, then again while its entries go
    // into the file a batch at a time: every entry arrives, in order.
    void importsAFileReadAgain()
    {
        JournalFolder folder;
        QByteArray jrnl;
        QStringList rows;
        for (int n = 0; n < 2500; ++n) {
            // Three entries share each day, a minute apart, so entry 2499 falls 833 days after
            // 2020-01-01, on 2022-04-13.
            const QString date = QDate(2020, 1, 1).addDays(n / 3).toString(Qt::ISODate);
            const QString time = QTime(8, 0).addSecs(n % 3 * 60).toString(u"HH:mm:ss"_s);
            jrnl += '[' + date.toUtf8() + ' ' + time.toUtf8() + "] Entry " + QByteArray::number(n)
                + "\nsecond line\n\n";
            // The parser keeps the second line and drops the blank line that separates entries, so
            // each expected text ends at "second line".
            rows << u"Trip|%1|%2|Entry %3\nsecond line"_s.arg(date, time).arg(n);
        }
        const QString path = folder.path() + u"/trip.txt"_s;
        writeBytes(path, jrnl);
        const SourceReader source(path, ImportFormat::Jrnl);
        // A plain text file of this kind names no journal, so the summary lists one journal with
        // an empty name.
        QCOMPARE(source.summary().journals, QStringList{QString()});
        QCOMPARE(source.summary().entryCount, 2500);
        QCOMPARE(source.summary().firstDate, u"2020-01-01"_s);
        QCOMPARE(source.summary().lastDate, u"2022-04-13"_s);
        QList<qsizetype> reported;
        const ImportOutcome outcome =
            importEntries(folder.store(), source, u"Trip"_s, {}, [&](qsizetype done, qsizetype) {
                reported << done;
                return true;
            });
        QCOMPARE(outcome.added(), 2500);
        // Progress is reported after each batch of 500 entries: five calls for 2500.
        QCOMPARE(reported, (QList<qsizetype>{500, 1000, 1500, 2000, 2500}));
        QCOMPARE(folder.rows(kEntryRows), rows);
    }

    // A source that changed after its summary was shown is refused whole.
    void refusesASourceChangedSinceItsSummary()
    {
        JournalFolder folder;
        const QString path = folder.path() + u"/trip.txt"_s;
        // The summary is taken when the reader is built; the time has no seconds, which the reader
        // still accepts.
        writeBytes(path, "[2024-05-01 09:30] One\n");
        const SourceReader source(path, ImportFormat::Jrnl);
        // Adding a second entry after the summary is what makes the import refuse the source.
        writeBytes(path, "[2024-05-01 09:30] One\n[2024-05-02 09:30] Two\n");
        const QByteArray before = readBytes(folder.databasePath());
        try {
            importEntries(folder.store(), source, u"Trip"_s, {});
            QFAIL("a changed source was imported");
        } catch (const ImportError& refused) {
            QCOMPARE(refused.description(),
                     u"The source changed while it was imported; nothing was imported."_s);
        }
        QCOMPARE(readBytes(folder.databasePath()), before);
    }

    // Cancelled midway, nothing of the import is left in the file.
    void cancelLeavesTheFileAsItWas()
    {
        JournalFolder folder;
        // An entry that is already stored must survive the cancelled import unchanged.
        folder.addEntry(folder.addJournal(u"Diary"_s), u"2024-01-01"_s, u"08:00:00"_s, u"kept"_s);
        std::vector<ImportedEntry> many;
        for (int n = 0; n < 1200; ++n)
            many.push_back({u"2024-02-01"_s, u"10:00:00"_s, QString::number(n)});
        QList<qsizetype> reported;
        try {
            importEntries(folder.store(), sourceOf(u"New"_s, many), QString(), {},
                          [&](qsizetype done, qsizetype total) {
                              reported << done << total;
                              // At 500 the callback returns true and the import goes on; at 1000
                              // it returns false and the import stops, throwing ImportCancelled.
                              return done < 1000;
                          });
            QFAIL("the import was not cancelled");
        } catch (const ImportCancelled& cancelled) {
            QCOMPARE(cancelled.description(), u"The import was cancelled; nothing was written."_s);
        }
        // Two calls, each giving the count done and the total of 1200: (500, 1200), then (1000,
        // 1200).
        QCOMPARE(reported, (QList<qsizetype>{500, 1200, 1000, 1200}));
        QCOMPARE(folder.rows(kEntryRows), QStringList{u"Diary|2024-01-01|08:00:00|kept"_s});
        // The journal New, made for this import, is gone too: the cancel undoes the whole
        // transaction.
        QCOMPARE(folder.rows(u"SELECT name FROM Journals"_s), QStringList{u"Diary"_s});
    }
};

QTEST_GUILESS_MAIN(TestJournalImport)
#include "test_journalimport.moc"
