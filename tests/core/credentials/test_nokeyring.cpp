// No keyring on the session bus, and none can be started
// (tests/support/keyring-session.sh --none): a quick answer, the vault key in
// its private file, and a server password kept nowhere.
#include "core/credentials/keyring.h"
#include "core/credentials/serverpasswords.h"
#include "core/sync/syncvault.h"
#include "keyringchecks.h"
#include "support/files.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using JournalCrypto::SecretBytes;

namespace {

constexpr qint64 kQuickMs = 1500;

} // namespace

class TestNoKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(qEnvironmentVariable("KEYRING_SESSION"), u"none"_s); }

    void noKeyringIsAQuickAnswer()
    {
        QElapsedTimer clock;
        clock.start();
        Keyring keyring;
        QVERIFY(!keyring.answers());
        QVERIFY(!keyring.read(u"anything"_s));
        QVERIFY(!keyring.write(u"anything"_s, SecretBytes::random(8)));
        QVERIFY(clock.elapsed() < kQuickMs);
        QCOMPARE(keyring.problem(),
                 u"The system keyring could not be used: The name org.freedesktop.secrets was not "
                 u"provided by any .service files"_s);
    }

    void vaultKeyIsKeptInItsPrivateFile()
    {
        QElapsedTimer clock;
        clock.start();
        const SecretBytes key = SecretBytes::random(SyncVault::KeyBytes);
        const SyncId vault = SyncVault::idOf(key);
        const QString keyFile = SyncVault::keyFilePath(vault);
        QCOMPARE(SyncVault::saveKey(key),
                 u"No system keyring is running: the vault key is kept in "_s + keyFile
                     + u", readable only by you."_s);
        QVERIFY(keyFile.startsWith(homeOfSession() + u'/'));
        QCOMPARE(fileMode(keyFile), 0600);
        QCOMPARE(fileMode(QFileInfo(keyFile).absolutePath()), 0700);
        QCOMPARE(readBytes(keyFile), bytesOf(key));

        QString moved;
        const std::optional<SecretBytes> loaded = SyncVault::loadKey(vault, &moved);
        QVERIFY(loaded);
        QCOMPARE(bytesOf(*loaded), bytesOf(key));
        QCOMPARE(moved, QString());
        QVERIFY(clock.elapsed() < kQuickMs);

        SyncVault::forgetKey(vault);
        QVERIFY(!QFile::exists(keyFile));
    }

    void serverPasswordIsKeptNowhere()
    {
        const QStringList before = filesUnder(homeOfSession());
        QElapsedTimer clock;
        clock.start();
        const QUrl server(u"https://alice@dav.example.org/dav/"_s);
        const QString password = u"Lantern-7391-harbour"_s;
        Keyring keyring;
        QVERIFY(!ServerPasswords::store(keyring, server, password));
        QCOMPARE(ServerPasswords::read(keyring, server), std::nullopt);
        QVERIFY(clock.elapsed() < kQuickMs);
        QCOMPARE(ServerPasswords::notKeptNotice(),
                 u"No system keyring is running: the server password is not kept, and is asked "
                 u"for at each start."_s);

        QVERIFY(configFolder().startsWith(homeOfSession() + u'/'));
        QVERIFY(dataFolder().startsWith(homeOfSession() + u'/'));
        QCOMPARE(filesUnder(homeOfSession()), before);
        QVERIFY(!holdsText(bytesUnder(homeOfSession()), password));
    }
};

QTEST_GUILESS_MAIN(TestNoKeyring)
#include "test_nokeyring.moc"
