// Computers that sync through a WebDAV server on 127.0.0.1 (Apache, rclone),
// each with a target of its own: what only a server shows, beside the engine's
// scenarios, which test_syncengine also runs through both servers. Every
// scenario ends with the same content everywhere, no text lost, and nothing
// readable on the server.
#include "core/sync/syncprofiles.h"
#include "core/sync/syncvault.h"
#include "net/webdav/webdavtarget.h"
#include "support/webdavservers.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDay = u"2026-03-01"_s;

enum class Scenario {
    ConcurrentEdits,
    EmptiedServerFolder,
};

struct Computers {
    QTemporaryDir dir;
    QUrl base;
    QString data; // the server's folder behind base
    std::vector<std::unique_ptr<SyncProfile>> profiles;
    std::vector<std::unique_ptr<WebDavTarget>> targets;
    JournalCrypto::SecretBytes key{SyncVault::KeyBytes};

    Computers(int count, const QUrl& server, const QString& serverData, const QString& folder)
        : base(server.resolved(QUrl(folder + u'/')))
        , data(serverData + u'/' + folder)
    {
        for (int i = 0; i < count; ++i) {
            profiles.push_back(
                std::make_unique<SyncProfile>(dir.filePath(u"p"_s + QString::number(i))));
            targets.push_back(std::make_unique<WebDavTarget>(base, WebDavServers::password()));
        }
        key = SyncEngine::setUp(profiles[0]->path(), base.toString());
        for (int i = 1; i < count; ++i)
            SyncEngine::join(profiles[std::size_t(i)]->path(), base.toString(), key);
    }
    SyncProfile& operator[](int i) { return *profiles[std::size_t(i)]; }

    SyncEngine::Outcome sync(int i)
    {
        return profiles[std::size_t(i)]->sync(*targets[std::size_t(i)], key);
    }
    void syncAll()
    {
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < int(profiles.size()); ++i) {
                const SyncEngine::Outcome outcome = sync(i);
                QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(u'\n')));
            }
    }
    void checkSame()
    {
        const QStringList first = profiles[0]->content();
        for (std::size_t i = 1; i < profiles.size(); ++i)
            QCOMPARE(profiles[i]->content(), first);
    }
};

} // namespace

class TestWebDavSync : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    std::unique_ptr<WebDavServers> m_servers;
    int m_folders = 0;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/qv-webdav-sync-config");
        QVERIFY(m_scratch.isValid());
        m_servers = std::make_unique<WebDavServers>(m_scratch.path());
        QVERIFY2(m_servers->start({u"apache-http"_s, u"rclone"_s}),
                 qPrintable(m_servers->lastError()));
    }

    void cleanupTestCase() { m_servers.reset(); }

    void scenarios_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<Scenario>("scenario");
        const std::pair<const char*, Scenario> scenarios[] = {
            {"concurrent edits on three connections", Scenario::ConcurrentEdits},
            {"the server's folder emptied, left in place", Scenario::EmptiedServerFolder},
        };
        for (const QString& server : {u"apache-http"_s, u"rclone"_s})
            for (const auto& [name, scenario] : scenarios)
                QTest::newRow(qPrintable(server + u", "_s + QLatin1StringView(name)))
                    << server << scenario;
    }

    void scenarios()
    {
        QFETCH(QString, server);
        QFETCH(Scenario, scenario);
        const int count = scenario == Scenario::ConcurrentEdits ? 3 : 2;
        Computers computers(count, m_servers->url(server), m_servers->dataFolder(server),
                            u"row%1"_s.arg(++m_folders));
        QStringList secrets{u"Diary"_s, u"first words"_s};
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"first words"_s);
        computers.syncAll();

        switch (scenario) {
        case Scenario::ConcurrentEdits: {
            computers[0].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"desk words"_s);
            computers[1].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"laptop words"_s);
            computers.syncAll();
            // Both texts on every computer: the entry and one conflict copy.
            for (int i = 0; i < count; ++i) {
                QStringList texts = textsOf(computers[i].content());
                texts.sort();
                QCOMPARE(texts, (QStringList{u"desk words"_s, u"laptop words"_s}));
            }
            secrets << u"desk words"_s << u"laptop words"_s;
            break;
        }
        case Scenario::EmptiedServerFolder: {
            const QStringList before = computers[1].content();
            QVERIFY(QDir(computers.data + u"/quillvane"_s).removeRecursively());
            QVERIFY(QDir().mkpath(computers.data + u"/quillvane"_s));
            computers[1].add(u"Diary"_s, kDay, u"12:00:00"_s, u"written meanwhile"_s);
            const SyncEngine::Outcome outcome = computers.sync(1);
            QCOMPARE(outcome.problems,
                     QStringList{u"The sync folder "_s + computers.base.toString()
                                 + u" no longer holds this vault's packs: it was emptied or "
                                   u"replaced. Nothing was sent or applied. Check the folder. If it was emptied "
                               u"for good, make a new vault in it on one computer (\"quillvane-db "
                               u"sync new-key\") and join that vault from the others "
                               u"(\"quillvane-db sync join\")."_s});
            QCOMPARE(textsOf(computers[1].content()),
                     (QStringList{u"first words"_s, u"written meanwhile"_s}));
            QCOMPARE(textsOf(computers[0].content()), textsOf(before));
            return;
        }
        }
        computers.checkSame();
        // Nothing of any journal on the server's disk.
        const QByteArray stored = bytesUnder(computers.data);
        QVERIFY(!stored.isEmpty());
        for (const QString& secret : std::as_const(secrets) + QStringList{kDay, u"10:00:00"_s})
            QVERIFY2(!holdsText(stored, secret), qPrintable(secret));
    }
};

QTEST_GUILESS_MAIN(TestWebDavSync)
#include "test_webdavsync.moc"
