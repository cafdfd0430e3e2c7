/*
 * Tests of JournalStore against a real SQLite file. They cover texts kept byte for byte, journal
 * names that sort ignoring case and accents but match ignoring case only, and the order each entry
 * walk returns. They also check that updates and deletes stay within one journal and one date,
 * that a failed journal delete leaves everything in place, and that open rejects missing or
 * foreign files. Further tests cover waiting on a locked file, the modes of new files and the
 * schema a new file gets; reads go through the store's walks or, to see the file directly, through
 * folder.rows.
 */
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {
// Journal names in the order forEachJournal gives them.
QStringList journalNames(JournalStore& store)
{
    QStringList names;
    store.forEachJournal([&](const JournalRow& row) {
        names.append(row.name);
        return true;
    });
    return names;
}

// Every entry of one journal as "date time text", in forEachEntry's order.
QStringList entriesOf(JournalStore& store, qint64 journalId)
{
    QStringList rows;
    store.forEachEntry(journalId, [&](const EntryRow& row) {
        rows.append(row.date + u' ' + row.time + u' ' + row.entry);
        return true;
    });
    return rows;
}
} // namespace

class TestJournalStore : public QObject {
    Q_OBJECT

private slots:
    // Each text is used as a journal name, an entry and, doubled, a new name: quotes and SQL,
    // pattern characters, every line ending, blanks only, text beyond the Basic Multilingual Plane
    // and right-to-left script.
    void textsAreStoredExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophe") << QStringLiteral("Year's end");
        QTest::newRow("sql") << QStringLiteral("x'); DROP TABLE Journals; --");
        QTest::newRow("brackets and hash") << QStringLiteral("[name] #1/2/2021# 50% a_b");
        QTest::newRow("lines") << QStringLiteral("first\r\nsecond\nthird\r");
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("non-ASCII") << QStringLiteral("Émile ß 日記 \U0001F600 שלום");
    }

    void textsAreStoredExactly()
    {
        QFETCH(QString, text);
        JournalFolder folder;
        JournalStore& store = folder.store();
        const qint64 id = store.insertJournal(text, QStringLiteral(""));
        QCOMPARE(journalNames(store), QStringList{text});
        QVERIFY(store.journalNameExists(text));
        store.insertEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"), text);
        QCOMPARE(entriesOf(store, id), QStringList{u"2021-08-31 10:00:00 " + text});
        // Renaming to the doubled text must change the one row, as the count of 1 below checks.
        store.renameJournal(id, text + text);
        QCOMPARE(journalNames(store), QStringList{text + text});
        QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Journals")),
                 QStringList{QStringLiteral("1")});
    }

    void namesCompareAsAPersonExpects()
    {
        JournalFolder folder;
        JournalStore& store = folder.store();
        // Inserted out of order, mixing case and accents.
        for (const char* name : {"b", "Zoe", "A", "école", "c", "Émile", "eve", "zebra"})
            store.insertJournal(QString::fromUtf8(name), QStringLiteral(""));
        // Sorted ignoring case and accents: é is placed as e, so école, Émile, eve follow c, and
        // zebra precedes Zoe.
        QCOMPARE(
            journalNames(store),
            (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c"),
                         QStringLiteral("école"), QStringLiteral("Émile"), QStringLiteral("eve"),
                         QStringLiteral("zebra"), QStringLiteral("Zoe")}));
        // Name matching ignores case, so ÉCOLE finds école, but not accents, and it needs the
        // whole name.
        QVERIFY(store.journalNameExists(QStringLiteral("ÉCOLE")));
        QVERIFY(store.journalNameExists(QStringLiteral("ZOE")));
        QVERIFY(!store.journalNameExists(QStringLiteral("ecole")));
        QVERIFY(!store.journalNameExists(QStringLiteral("Zo")));
        // The file itself stays readable by stock SQLite tools.
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals ORDER BY name LIMIT 1")),
                 QStringList{QStringLiteral("A")});
    }

    void entriesByDateThenAsStoredAndPaneByTime()
    {
        JournalFolder folder;
        JournalStore& store = folder.store();
        const qint64 id = store.insertJournal(QStringLiteral("J"), {});
        const qint64 other = store.insertJournal(QStringLiteral("K"), {});
        // Inserted out of date order, with one entry of another journal among them.
        store.insertEntry(id, QStringLiteral("2021-09-01"), QStringLiteral("08:00:00"),
                          QStringLiteral("d"));
        store.insertEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("18:00:00"),
                          QStringLiteral("b"));
        store.insertEntry(other, QStringLiteral("2021-08-31"), QStringLiteral("12:00:00"),
                          QStringLiteral("x"));
        store.insertEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("07:00:00"),
                          QStringLiteral("c"));
        store.insertEntry(id, QStringLiteral("2020-01-01"), QStringLiteral("07:00:00"),
                          QStringLiteral("a"));
        // forEachEntry sorts by date only; within 2021-08-31, b comes before c because it was
        // inserted first, though its time is later.
        QCOMPARE(entriesOf(store, id),
                 (QStringList{QStringLiteral("2020-01-01 07:00:00 a"),
                              QStringLiteral("2021-08-31 18:00:00 b"),
                              QStringLiteral("2021-08-31 07:00:00 c"),
                              QStringLiteral("2021-09-01 08:00:00 d")}));
        QStringList pane;
        // The pane of one date is ordered by time.
        store.forEachEntryOfDate(id, QStringLiteral("2021-08-31"), [&](const EntryRow& row) {
            pane.append(row.time + u' ' + row.entry);
            return true;
        });
        QCOMPARE(pane, (QStringList{QStringLiteral("07:00:00 c"), QStringLiteral("18:00:00 b")}));
        QStringList exported;
        // Export orders by date, then time, so c precedes b.
        store.forEachExportRow(id, [&](const EntryRecord& row) {
            exported.append(QString::fromUtf8(row.entryUtf8));
            return true;
        });
        QCOMPARE(exported,
                 (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b"),
                              QStringLiteral("d")}));
    }

    void updateAndDeleteTouchOnlyTheirRows()
    {
        JournalFolder folder;
        JournalStore& store = folder.store();
        const qint64 id = store.insertJournal(QStringLiteral("J"), {});
        const qint64 other = store.insertJournal(QStringLiteral("K"), {});
        const qint64 first = store.insertEntry(id, QStringLiteral("2021-08-31"),
                                               QStringLiteral("10:00:00"), QStringLiteral("one"));
        store.insertEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                          QStringLiteral("two"));
        store.insertEntry(other, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                          QStringLiteral("three"));
        // Updating with the right journal changes the row; the same entry id with another journal
        // must change nothing.
        store.updateEntry(first, id, QStringLiteral("11:30:00"), QStringLiteral("ONE"));
        store.updateEntry(first, other, QStringLiteral("12:00:00"),
                          QStringLiteral("wrong journal"));
        QCOMPARE(folder.rows(QStringLiteral(
                     "SELECT journal_id, entry_time, entry FROM Entries ORDER BY entry_id")),
                 (QStringList{QString::number(id) + u"|11:30:00|ONE",
                              QString::number(id) + u"|10:00:00|two",
                              QString::number(other) + u"|10:00:00|three"}));
        // Removes both entries of this journal on that date, and not the other journal's entry of
        // the same date.
        store.deleteEntriesOfDate(id, QStringLiteral("2021-08-31"));
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")),
                 QStringList{QStringLiteral("three")});
    }

    void deleteJournalIsAllOrNothing()
    {
        JournalFolder folder;
        JournalStore& store = folder.store();
        const qint64 id = store.insertJournal(QStringLiteral("J"), {});
        const qint64 other = store.insertJournal(QStringLiteral("K"), {});
        store.insertEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                          QStringLiteral("mine"));
        store.insertEntry(other, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                          QStringLiteral("theirs"));
        // A file whose entries refuse to go: the journal row must stay too.
        folder.rows(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON Entries "
                                   "BEGIN SELECT RAISE(ABORT, 'entries are kept'); END"));
        // The journal's row must survive too, so the entries and the journal are removed as one
        // unit that rolls back whole.
        QVERIFY_THROWS_EXCEPTION(StoreError, store.deleteJournal(id));
        QCOMPARE(journalNames(store), (QStringList{QStringLiteral("J"), QStringLiteral("K")}));
        folder.rows(QStringLiteral("DROP TRIGGER keep"));
        // With the trigger gone, the same call removes J and its entry only.
        store.deleteJournal(id);
        QCOMPARE(journalNames(store), QStringList{QStringLiteral("K")});
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")),
                 QStringList{QStringLiteral("theirs")});
    }

    void openNeverCreatesAndRefusesOtherFiles()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("Journal.mdb"));
        JournalStore store;
        // Opening a missing path fails without creating the file, leaves the store closed, and a
        // closed store refuses writes.
        QVERIFY_THROWS_EXCEPTION(StoreError, store.open(missing));
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!store.isOpen());
        QVERIFY_THROWS_EXCEPTION(StoreError, store.insertJournal(QStringLiteral("x"), {}));

        const QString other = dir.filePath(QStringLiteral("other.db"));
        {
            // A SQLite file of another shape: a Journals table that lacks journal_id.
            SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("CREATE TABLE Journals (id INTEGER, title TEXT)");
        }
        try {
            store.open(other);
            QFAIL("opened a file of another program");
        } catch (const StoreError& error) {
            // The message names the file and the missing column.
            QCOMPARE(error.description(),
                     other + u" is not a journal database: Journals has no column journal_id.");
        }
        // check reports the same message as a return value instead of throwing; for a valid file
        // it returns an empty string.
        QCOMPARE(JournalSchema::check(other),
                 other + u" is not a journal database: Journals has no column journal_id.");
    }

    void busyDatabaseWaitsThenFailsThenWorks()
    {
        JournalFolder folder;
        JournalStore& store = folder.store();
        {
            SQLite::Database locker(folder.databasePath().toStdString(), SQLite::OPEN_READWRITE);
            // Another connection takes an exclusive lock, which blocks the store's writes.
            locker.exec("BEGIN EXCLUSIVE");
            QElapsedTimer waited;
            waited.start();
            try {
                store.insertJournal(QStringLiteral("J"), {});
                QFAIL("wrote through an exclusive lock");
            } catch (const StoreError& error) {
                QVERIFY2(error.description().startsWith(
                             u"The journal database is busy: another program is using it."),
                         qPrintable(error.description()));
            }
            // The store waits at least 2.5 seconds before reporting busy.
            QVERIFY(waited.elapsed() >= 2500);
            locker.exec("COMMIT");
        }
        // Once the lock is released the same store writes again.
        store.insertJournal(QStringLiteral("J"), {});
        QCOMPARE(journalNames(store), QStringList{QStringLiteral("J")});
    }

    // A new journal file, and the rollback journal SQLite gives the file's
    // mode, are their owner's only, whatever the umask.
    void newFileAndItsRollbackJournalArePrivate()
    {
        const UmaskForTest umask;
        JournalFolder folder;
        // The database file is 0600 from the moment the fixture creates it.
        QCOMPARE(fileMode(folder.databasePath()), 0600);
        JournalStore& store = folder.store();
        // An open transaction with a write makes SQLite create the -journal rollback file beside
        // the database.
        JournalStore::Transaction transaction(store);
        store.insertJournal(QStringLiteral("Diary"), {});
        QCOMPARE(fileMode(folder.databasePath() + u"-journal"), 0600);
    }

    void schemaOfANewFile()
    {
        JournalFolder folder;
        QCOMPARE(JournalSchema::check(folder.databasePath()), QString());
        // A new file gets the current format number.
        QCOMPARE(folder.rows(QStringLiteral("PRAGMA user_version")),
                 QStringList{QString::number(JournalSchema::kUserVersion)});
        // The columns of Journals, exactly and in order.
        QCOMPARE(folder.rows(QStringLiteral("SELECT group_concat(name, ' ') FROM "
                                            "pragma_table_info('Journals')")),
                 QStringList{QStringLiteral("journal_id name password key_wrap public_key "
                                            "secret_key_wrap recovery_wrap sealed_entries "
                                            "key_history outranked_keys key_handovers")});
        // create refuses an existing file and returns a message instead of throwing.
        QCOMPARE(JournalSchema::create(folder.databasePath()),
                 folder.databasePath() + u" already exists; it was left as it is.");
        // SQLite's own tables and the Sync tables are left out; ORDER BY uses byte order, so each
        // table precedes the names that extend it and the lower-case qryJournals comes last.
        QCOMPARE(
            folder.rows(QStringLiteral("SELECT type, name FROM sqlite_master WHERE name NOT LIKE "
                                       "'sqlite%' AND name NOT LIKE 'Sync%' ORDER BY name")),
            (QStringList{
                QStringLiteral("table|Drafts"), QStringLiteral("trigger|DraftsOfRemovedJournal"),
                QStringLiteral("table|Entries"), QStringLiteral("index|Entries_by_journal_date"),
                QStringLiteral("table|Journals"), QStringLiteral("view|qryJournals")}));
        // What sync keeps beside them, in stock SQLite.
        QCOMPARE(folder.rows(QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name "
                                            "FROM sqlite_master WHERE type = 'table' AND name "
                                            "LIKE 'Sync%' ORDER BY name)")),
                 QStringList{
                     QStringLiteral("SyncApplied SyncEntries SyncHeads SyncJournals SyncOutbox "
                                    "SyncPacks SyncQuiet SyncRemoved SyncReports SyncSettings")});
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestJournalStore)
#include "test_journalstore.moc"
