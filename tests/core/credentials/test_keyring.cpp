// Secrets in a private, unlocked gnome-keyring (tests/support/keyring-session.sh):
// read back exactly, a vault key moved out of its file, and no secret anywhere
// but in the keyring.
#include "core/credentials/keyring.h"
#include "core/credentials/serverpasswords.h"
#include "core/sync/folder/foldertarget.h"
#include "core/sync/syncengine.h"
#include "core/sync/syncvault.h"
#include "keyringchecks.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using JournalCrypto::SecretBytes;

namespace {

SecretBytes secretOf(const QByteArray& bytes)
{
    SecretBytes secret(std::size_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), secret.data());
    return secret;
}

// The key file an earlier folder sync left, as it wrote it.
void writeOldKeyFile(const SecretBytes& key)
{
    const QString path = SyncVault::keyFilePath(SyncVault::idOf(key));
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeBytes(path, bytesOf(key));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(qEnvironmentVariable("KEYRING_SESSION"), u"unlocked"_s);
        QVERIFY(Keyring().answers());
    }

    void secretsReadBackExactly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray everyValue;
        for (int value = 0; value < 256; ++value)
            everyValue.append(char(value));
        QTest::newRow("every byte value") << everyValue;
        QTest::newRow("zeros") << QByteArray(32, '\0');
        QTest::newRow("one byte") << QByteArray("\xff", 1);
    }

    void secretsReadBackExactly()
    {
        QFETCH(QByteArray, bytes);
        Keyring keyring;
        QVERIFY(keyring.write(u"test secret"_s, secretOf(bytes)));
        std::optional<SecretBytes> read = keyring.read(u"test secret"_s);
        QVERIFY(read);
        QCOMPARE(bytesOf(*read), bytes);
        QVERIFY(keyring.remove(u"test secret"_s));
        QVERIFY(!keyring.read(u"test secret"_s));
        QCOMPARE(keyring.problem(), QString());
    }

    void serverPasswordsReadBackExactly_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << u"https://alice@dav.example.org/remote.php/dav/files/alice/"_s
                               << u"server password https://alice@dav.example.org"_s
                               << u"correct horse"_s;
        QTest::newRow("token, password and port in the address")
            << u"https://bob:inline@DAV.example.org:8443/s/ShareToken?key=abc#frag"_s
            << u"server password https://bob@dav.example.org:8443"_s
            << u"p\u00e4ssw\u00f6rd \u5bc6\u7801 \U0001F511"_s;
    }

    void serverPasswordsReadBackExactly()
    {
        QFETCH(QString, location);
        QFETCH(QString, name);
        QFETCH(QString, password);
        const QUrl url(location);
        QCOMPARE(ServerPasswords::keyringNameOf(url), name);
        Keyring keyring;
        QVERIFY(ServerPasswords::store(keyring, url, password));
        QCOMPARE(ServerPasswords::read(keyring, url), std::optional<QString>(password));
        // Another user on the same server has a password of their own.
        QUrl otherUser = url;
        otherUser.setUserName(u"carol"_s);
        QCOMPARE(ServerPasswords::read(keyring, otherUser), std::nullopt);
        ServerPasswords::forget(keyring, url);
        QCOMPARE(ServerPasswords::read(keyring, url), std::nullopt);
    }

    void vaultKeyIsKeptInTheKeyring()
    {
        const SecretBytes key = SecretBytes::random(SyncVault::KeyBytes);
        const SyncId vault = SyncVault::idOf(key);
        QCOMPARE(SyncVault::saveKey(key), u"The vault key is kept in the system keyring."_s);
        QVERIFY(!QFile::exists(SyncVault::keyFilePath(vault)));
        QString moved;
        const std::optional<SecretBytes> loaded = SyncVault::loadKey(vault, &moved);
        QVERIFY(loaded);
        QCOMPARE(bytesOf(*loaded), bytesOf(key));
        QCOMPARE(moved, QString());

        SyncVault::forgetKey(vault);
        QVERIFY(!SyncVault::loadKey(vault));
        QVERIFY(!Keyring().read(u"sync vault key "_s + vault.hex()));
    }

    void keyFileOfFolderSyncMovesIntoTheKeyring()
    {
        const SecretBytes key = SecretBytes::random(SyncVault::KeyBytes);
        const SyncId vault = SyncVault::idOf(key);
        const QString keyFile = SyncVault::keyFilePath(vault);
        writeOldKeyFile(key);

        QString moved;
        std::optional<SecretBytes> loaded = SyncVault::loadKey(vault, &moved);
        QVERIFY(loaded);
        QCOMPARE(bytesOf(*loaded), bytesOf(key));
        QCOMPARE(moved,
                 u"The vault key was moved from "_s + keyFile + u" into the system keyring."_s);
        QVERIFY(!QFile::exists(keyFile));

        // From the keyring from now on, and said only once.
        moved.clear();
        loaded = SyncVault::loadKey(vault, &moved);
        QVERIFY(loaded);
        QCOMPARE(bytesOf(*loaded), bytesOf(key));
        QCOMPARE(moved, QString());
        SyncVault::forgetKey(vault);
        QVERIFY(!SyncVault::loadKey(vault));
    }

    void noSecretOutsideTheKeyring()
    {
        CapturedMessages messages;
        QTemporaryDir shared;
        JournalFolder folder;
        folder.addEntry(folder.addJournal(u"Ship log"_s), u"2026-05-01"_s, u"06:30:00"_s,
                        u"Wind from the west"_s);
        SecretBytes key = SyncEngine::setUp(folder.databasePath(), shared.path());
        SyncVault::saveKey(key);
        const QString code = SyncVault::pairingCodeOf(key);
        const QByteArray raw = bytesOf(key);
        {
            FolderTarget target(shared.path());
            SyncEngine engine(folder.databasePath(), target,
                              *SyncVault::loadKey(SyncVault::idOf(key)));
            QCOMPARE(engine.syncNow().problems, QStringList());
        }
        const QUrl server(u"https://alice@dav.example.org/dav/"_s);
        const QString password = u"Lantern-7391-harbour"_s;
        Keyring keyring;
        QVERIFY(ServerPasswords::store(keyring, server, password));
        QCOMPARE(ServerPasswords::read(keyring, server), std::optional<QString>(password));

        const QList<std::pair<QString, QByteArray>> places{
            {u"Journal.mdb"_s, readBytes(folder.databasePath())},
            {u"the journal folder"_s, bytesUnder(folder.path())},
            {u"the shared folder"_s, bytesUnder(shared.path())},
            {u"the config folder"_s, bytesUnder(configFolder())},
            {u"HOME, the keyring's own file too"_s, bytesUnder(homeOfSession())},
            {u"the messages"_s, messages.text()},
        };
        QVERIFY(!places.front().second.isEmpty());
        QVERIFY(QFile::exists(dataFolder() + u"/keyrings/login.keyring"_s));
        for (const auto& [place, bytes] : places) {
            QVERIFY2(!bytes.contains(raw), qPrintable(place));
            QVERIFY2(!bytes.contains(raw.toHex()), qPrintable(place));
            QVERIFY2(!bytes.contains(raw.toHex().toUpper()), qPrintable(place));
            QVERIFY2(!holdsText(bytes, code), qPrintable(place));
            QVERIFY2(!holdsText(bytes, QString(code).remove(u'-')), qPrintable(place));
            QVERIFY2(!holdsText(bytes, password), qPrintable(place));
        }
        SyncVault::forgetKey(SyncVault::idOf(key));
        ServerPasswords::forget(keyring, server);
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
