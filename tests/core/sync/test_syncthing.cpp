// Two computers syncing through Syncthing: each profile writes its packs into
// its own Syncthing folder, and two real Syncthing instances on 127.0.0.1
// carry them between the folders.
#include "core/sync/folder/foldertarget.h"
#include "support/syncthingpair.h"
#include "syncprofiles.h"

using namespace Qt::StringLiterals;

namespace {

// Two computers' Syncthing folders, carried between each other.
struct DeskAndLaptop {
    // The members are built in the order they are declared, so the pair exists before desk and
    // laptop ask it for shareA() and shareB(). The desk therefore writes into share A, and the
    // laptop writes into share B.
    explicit DeskAndLaptop(const QString& folder)
        : pair(folder)
        , desk(pair.shareA())
        , laptop(pair.shareB())
    {
    }
    SyncthingPair pair;
    FolderTarget desk;
    FolderTarget laptop;
};

} // namespace

// Each test function gets a fresh DeskAndLaptop from init() and loses it in cleanup(), so every
// test starts with newly started Syncthing instances and empty shares.
class TestSyncthing : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DeskAndLaptop> m_computers;

private slots:
    void init()
    {
        // This is checked in init(), so a missing syncthing binary fails every test function here
        // instead of skipping it.
        QVERIFY2(SyncthingPair::installed(), "syncthing is not installed (tools/deps.sh test)");
        QVERIFY(m_dir.isValid());
        m_computers = std::make_unique<DeskAndLaptop>(m_dir.filePath(u"syncthing"_s));
        QVERIFY2(m_computers->pair.start(), qPrintable(m_computers->pair.lastError()));
    }
    void cleanup()
    {
        // The pair and both targets are destroyed before their folder is removed. The folder is
        // then made again, empty, at the same path, because m_dir lives as long as the test object
        // and the next init() reuses its path.
        m_computers.reset();
        QVERIFY(QDir(m_dir.path()).removeRecursively() && QDir().mkpath(m_dir.path()));
    }

    void twoComputersThroughSyncthing()
    {
        auto& [pair, desk, laptop] = *m_computers;
        QTemporaryDir& dir = m_dir;
        SyncProfile deskProfile(dir.filePath(u"desk"_s));
        SyncProfile laptopProfile(dir.filePath(u"laptop"_s));
        const std::map<QString, QString> passwords{{u"Secret"_s, u"pw"_s}};

        // The desk sets up, the laptop joins once the vault has arrived.
        const JournalCrypto::SecretBytes key = SyncEngine::setUp(deskProfile.path(), pair.shareA());
        deskProfile.addJournal(u"Harbour log"_s);
        deskProfile.add(u"Harbour log"_s, u"2026-06-01"_s, u"05:45:00"_s, u"Tide turning"_s);
        deskProfile.addJournal(u"Secret"_s, u"pw"_s);
        QVERIFY(deskProfile.unlock(u"Secret"_s, u"pw"_s));
        deskProfile.add(u"Secret"_s, u"2026-06-01"_s, u"06:00:00"_s, u"Hidden cove"_s);
        QVERIFY(deskProfile.sync(desk, key).problems.isEmpty());
        // The laptop joins only after this wait, so the vault the desk wrote into share A is
        // already in share B.
        QVERIFY2(pair.waitSynced(), qPrintable(pair.lastError()));
        SyncEngine::join(laptopProfile.path(), pair.shareB(), key);
        SyncEngine::Outcome outcome = laptopProfile.sync(laptop, key);
        QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(u'\n')));
        // Four is the number of the desk's changes so far: two journals made and two entries
        // added.
        QCOMPARE(outcome.applied, 4);
        QCOMPARE(laptopProfile.content(passwords), deskProfile.content(passwords));

        // Both edit the same entry offline, then sync through Syncthing.
        deskProfile.edit(u"Harbour log"_s, u"2026-06-01"_s, u"05:45:00"_s, u"Tide high at six"_s);
        // Both sides edit the same entry before either syncs. The check at the end expects both
        // texts to survive: neither edit wins and neither is lost.
        laptopProfile.edit(u"Harbour log"_s, u"2026-06-01"_s, u"05:45:00"_s, u"Tide low"_s);
        laptopProfile.add(u"Harbour log"_s, u"2026-06-02"_s, u"07:00:00"_s, u"Gulls"_s);
        // One round is not enough. In round 0 each side writes its packs before the other side's
        // packs have been carried. In round 1 each side applies what arrived, and Syncthing
        // carries the result. The desk sync after the loop picks up whatever the laptop wrote in
        // round 1.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(deskProfile.sync(desk, key).problems.isEmpty());
            QVERIFY(laptopProfile.sync(laptop, key).problems.isEmpty());
            QVERIFY2(pair.waitSynced(), qPrintable(pair.lastError()));
        }
        QVERIFY(deskProfile.sync(desk, key).problems.isEmpty());
        QCOMPARE(deskProfile.content(passwords), laptopProfile.content(passwords));
        QStringList texts = textsOf(deskProfile.content(passwords));
        texts.sort();
        // "Tide turning" is gone because both edits replaced it. The two conflicting versions sit
        // beside "Gulls" and the "Secret" journal's entry.
        QCOMPARE(texts,
                 (QStringList{u"Gulls"_s, u"Hidden cove"_s, u"Tide high at six"_s, u"Tide low"_s}));

        // What Syncthing carried holds no name, date or text of any journal.
        for (const QString& share : {pair.shareA(), pair.shareB()}) {
            // Both shares are searched, because after the rounds each share holds both sides'
            // packs. The check compares raw UTF-8 bytes.
            const QByteArray carried = bytesUnder(share);
            for (const QString& secret : {u"Harbour"_s, u"Tide"_s, u"Gulls"_s, u"Secret"_s,
                                          u"Hidden cove"_s, u"2026-06-01"_s, u"05:45:00"_s})
                QVERIFY2(!carried.contains(secret.toUtf8()), qPrintable(secret));
        }
    }

    // The laptop's file replaced by a copy of the desk's: both write under one
    // id, Syncthing keeps one pack of each number both wrote and renames the
    // other. Each finds its twin, and both end with every entry.
    void aCopiedFileMeetsItsTwinThroughSyncthing()
    {
        auto& [pair, desk, laptop] = *m_computers;
        QTemporaryDir& dir = m_dir;
        SyncProfile deskProfile(dir.filePath(u"desk"_s));
        const JournalCrypto::SecretBytes key = SyncEngine::setUp(deskProfile.path(), pair.shareA());
        deskProfile.addJournal(u"Harbour log"_s);
        deskProfile.add(u"Harbour log"_s, u"2026-06-01"_s, u"05:45:00"_s, u"Tide turning"_s);
        QVERIFY(deskProfile.sync(desk, key).problems.isEmpty());
        QVERIFY2(pair.waitSynced(), qPrintable(pair.lastError()));
        // The desk is closed before the copy is taken, so the laptop's Journal.mdb is a copy of
        // the file as the desk left it.
        deskProfile.close();
        QVERIFY(QDir().mkpath(dir.filePath(u"laptop"_s)));
        QVERIFY(QFile::copy(deskProfile.path(), dir.filePath(u"laptop/Journal.mdb"_s)));
        SyncProfile laptopProfile(dir.filePath(u"laptop"_s));

        deskProfile.add(u"Harbour log"_s, u"2026-06-02"_s, u"06:00:00"_s, u"Fog"_s);
        laptopProfile.add(u"Harbour log"_s, u"2026-06-02"_s, u"07:00:00"_s, u"Gulls"_s);
        QVERIFY(deskProfile.sync(desk, key).problems.isEmpty());
        QVERIFY(laptopProfile.sync(laptop, key).problems.isEmpty());
        QStringList notices;
        // Four rounds give each side time to see its twin's packs, report it, and trade the
        // entries both sides wrote afterwards.
        for (int round = 0; round < 4; ++round) {
            QVERIFY2(pair.waitSynced(), qPrintable(pair.lastError()));
            for (auto [profile, target] :
                 {std::pair{&deskProfile, &desk}, std::pair{&laptopProfile, &laptop}}) {
                const SyncEngine::Outcome outcome = profile->sync(*target, key);
                QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(u'\n')));
                notices << outcome.notices;
            }
        }
        // All notices from every round and both sides are joined first, because the shown code
        // does not fix which side reports the twin or when.
        QVERIFY2(notices.join(u'\n').contains(u"Another journal file syncs under this "
                                              u"computer's id"_s),
                 qPrintable(notices.join(u'\n')));
        // The two files started with the same settings because one is a copy of the other. Here
        // they must end with different device values.
        QVERIFY(!(SyncEngine::settingsOf(deskProfile.path())->device
                  == SyncEngine::settingsOf(laptopProfile.path())->device));
        QCOMPARE(laptopProfile.content(), deskProfile.content());
        QStringList texts = textsOf(deskProfile.content());
        texts.sort();
        // "Tide turning" was written before the copy, "Fog" only by the desk and "Gulls" only by
        // the laptop.
        QCOMPARE(texts, (QStringList{u"Fog"_s, u"Gulls"_s, u"Tide turning"_s}));
    }
};

QTEST_GUILESS_MAIN(TestSyncthing)
#include "test_syncthing.moc"
