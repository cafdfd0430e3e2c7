#include "support/files.h"
#include "support/syncthingpair.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Every file and folder under a shared folder, hidden ones too, folders with a
// trailing slash.
QStringList entriesIn(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries.append(QDir(folder).relativeFilePath(it.filePath())
                       + (it.fileInfo().isDir() ? u"/"_s : QString()));
    }
    entries.sort();
    return entries;
}

} // namespace

// The pair of Syncthing instances the sync tests run against: what is written
// on one side is on the other, byte for byte, once waitSynced() returns.
class TestSyncthingPair : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!SyncthingPair::installed())
            QFAIL("syncthing is not installed; tools/deps.sh test installs it");
        QVERIFY(m_scratch.isValid());
        m_pair = std::make_unique<SyncthingPair>(m_scratch.path());
        QVERIFY2(m_pair->start(), qPrintable(m_pair->lastError()));
        QCOMPARE(entriesIn(m_pair->shareA()), QStringList{u".stfolder/"_s});
        QCOMPARE(entriesIn(m_pair->shareB()), QStringList{u".stfolder/"_s});
    }

    void cleanupTestCase() { m_pair.reset(); }

    void filesCrossBothWays()
    {
        const QByteArray fromA = randomBytes(300 * 1024 + 7);
        const QByteArray fromB = randomBytes(1000);
        QDir(m_pair->shareA()).mkdir(u"device-a"_s);
        writeBytes(m_pair->shareA() + u"/device-a/1.qvp"_s, fromA);
        writeBytes(m_pair->shareB() + u"/1.qvp"_s, fromB);
        // No pause: waitSynced must see files written just now.
        QVERIFY2(m_pair->waitSynced(20), qPrintable(m_pair->lastError()));
        QCOMPARE(readBytes(m_pair->shareB() + u"/device-a/1.qvp"_s), fromA);
        QCOMPARE(readBytes(m_pair->shareA() + u"/1.qvp"_s), fromB);
        const QStringList expected{u".stfolder/"_s, u"1.qvp"_s, u"device-a/"_s,
                                   u"device-a/1.qvp"_s};
        QCOMPARE(entriesIn(m_pair->shareA()), expected);
        QCOMPARE(entriesIn(m_pair->shareB()), expected);
    }

    void renameCrosses()
    {
        const QByteArray bytes = randomBytes(200 * 1024);
        writeBytes(m_pair->shareA() + u"/draft"_s, bytes);
        QVERIFY2(m_pair->waitSynced(20), qPrintable(m_pair->lastError()));
        QCOMPARE(readBytes(m_pair->shareB() + u"/draft"_s), bytes);

        QVERIFY(QFile::rename(m_pair->shareB() + u"/draft"_s, m_pair->shareB() + u"/2.qvp"_s));
        QVERIFY2(m_pair->waitSynced(20), qPrintable(m_pair->lastError()));
        QCOMPARE(readBytes(m_pair->shareA() + u"/2.qvp"_s), bytes);
        // Nothing else: the old name is gone and no partial download is left
        // (Syncthing pulls into .syncthing.NAME.tmp and renames it).
        const QStringList expected{u".stfolder/"_s, u"1.qvp"_s, u"2.qvp"_s, u"device-a/"_s,
                                   u"device-a/1.qvp"_s};
        QCOMPARE(entriesIn(m_pair->shareA()), expected);
        QCOMPARE(entriesIn(m_pair->shareB()), expected);
    }

    void stopsAndCanStopAgain()
    {
        QVERIFY2(m_pair->stop(), qPrintable(m_pair->lastError()));
        QVERIFY2(m_pair->stop(), qPrintable(m_pair->lastError()));
        QVERIFY(!m_pair->waitSynced(5));
        QCOMPARE(m_pair->lastError(),
                 u"syncthing-pair: instance a is not running (%1)"_s.arg(m_scratch.path()));
    }

private:
    QTemporaryDir m_scratch;
    std::unique_ptr<SyncthingPair> m_pair;
};

QTEST_GUILESS_MAIN(TestSyncthingPair)
#include "test_syncthingpair.moc"
