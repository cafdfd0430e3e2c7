// Drafts of the entry dialog in the journal file: stored as entries are
// (never in the clear in a journal with a password), read back only with the
// journal's key, kept by an upgrade of an older file, and never synced.
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/sync/folder/foldertarget.h"
#include "core/sync/syncprofiles.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString kText = u"A fox in the snow, É日記 — the draft's words"_s;

DraftRow draftOf(qint64 journalId, qint64 id = 0)
{
    return DraftRow{id, journalId, 0, u"2026-12-14"_s, u"23:02:00"_s, {}};
}
} // namespace

class TestDrafts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void plainJournalKeepsTheTextAsItIs()
    {
        JournalFolder folder;
        const qint64 journal = folder.addJournal(u"Diary"_s);
        JournalStore& store = folder.store();
        const qint64 id = store.keepDraft(draftOf(journal), u"first"_s);
        QCOMPARE(store.keepDraft(draftOf(journal, id), kText), id);
        QCOMPARE(
            folder.rows(u"SELECT draft_id, journal_id, entry_id IS NULL, entry_date, "
                        "entry_time, entry FROM Drafts"_s),
            QStringList{
                QStringLiteral("%1|%2|1|2026-12-14|23:02:00|%3").arg(id).arg(journal).arg(kText)});
        QCOMPARE(store.draftText(id), std::optional<QString>(kText));
        const std::vector<DraftRow> drafts = store.drafts();
        QCOMPARE(drafts.size(), std::size_t(1));
        QCOMPARE(drafts[0].keptAt.size(), 19);
        store.removeDraft(id);
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Drafts"_s), QStringList{u"0"_s});
        // A draft removed meanwhile is kept anew.
        QVERIFY(store.keepDraft(draftOf(journal, id), kText) != id);
    }

    // Written with the key held (encrypted) or without it (sealed to the
    // public key): ciphertext in the file, read back only with the key.
    void passwordJournalKeepsCiphertext_data()
    {
        QTest::addColumn<bool>("keyHeld");
        QTest::newRow("key held") << true;
        QTest::newRow("key not held") << false;
    }
    void passwordJournalKeepsCiphertext()
    {
        QFETCH(bool, keyHeld);
        QTemporaryDir dir;
        SyncProfile file(dir.path());
        const qint64 journal = file.addJournal(u"Secret"_s, u"pw"_s);
        if (keyHeld)
            QVERIFY(file.unlock(u"Secret"_s, u"pw"_s));
        const qint64 id = file.store().keepDraft(draftOf(journal), kText);
        QCOMPARE(file.store().draftText(id).has_value(), keyHeld);
        file.close();
        QVERIFY(!readBytes(file.path()).contains(kText.toUtf8()));
        QVERIFY(!readBytes(file.path()).contains("the draft"));
        QCOMPARE(queryRows(file.path(), u"SELECT typeof(entry) FROM Drafts"_s),
                 QStringList{u"blob"_s});
        QVERIFY(file.unlock(u"Secret"_s, u"pw"_s));
        QCOMPARE(file.store().draftText(id), std::optional<QString>(kText));
        file.store().forgetKey();
        QCOMPARE(file.store().draftText(id), std::nullopt);
    }

    void olderFileIsUpgraded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Journal.mdb"_s);
        createFirstFormatDatabase(path);
        JournalStore store;
        store.open(path);
        QCOMPARE(store.formatVersion(), JournalSchema::kUserVersion);
        const qint64 id = store.keepDraft(draftOf(1), kText);
        QCOMPARE(store.draftText(id), std::optional<QString>(kText));
        // A journal removed takes its drafts with it.
        store.deleteJournal(1);
        QCOMPARE(store.drafts().size(), std::size_t(0));
    }

    // A draft is noted for no sync and goes in no pack; a sync leaves it as
    // it was, and the other computer gets the entries only.
    void draftsNeverSync()
    {
        QTemporaryDir dir;
        const QString shared = dir.filePath(u"shared"_s);
        QVERIFY(QDir().mkpath(shared));
        SyncProfile first(dir.filePath(u"a"_s));
        SyncProfile second(dir.filePath(u"b"_s));
        const JournalCrypto::SecretBytes key = SyncEngine::setUp(first.path(), shared);
        SyncEngine::join(second.path(), shared, key);
        first.addJournal(u"Diary"_s);
        first.add(u"Diary"_s, u"2026-12-14"_s, u"08:00:00"_s, u"an entry"_s);
        const QString secret = u"draft words 7Q4X"_s;
        const qint64 id = first.store().keepDraft(draftOf(first.journal(u"Diary"_s)), secret);
        const QStringList outbox =
            queryRows(first.path(), u"SELECT kind, count(*) FROM SyncOutbox GROUP BY kind"_s);
        QCOMPARE(outbox, (QStringList{u"1|1"_s, u"2|1"_s}));
        first.close();
        FolderTarget target(shared);
        for (int round = 0; round < 2; ++round)
            for (SyncProfile* profile : {&first, &second})
                QCOMPARE(profile->sync(target, key).problems, QStringList());
        QCOMPARE(textsOf(second.content()), QStringList{u"an entry"_s});
        QCOMPARE(queryRows(second.path(), u"SELECT count(*) FROM Drafts"_s), QStringList{u"0"_s});
        QCOMPARE(first.store().draftText(id), std::optional<QString>(secret));
        QVERIFY(!bytesUnder(shared).contains(secret.toUtf8()));
    }
};

QTEST_MAIN(TestDrafts)
#include "test_drafts.moc"
