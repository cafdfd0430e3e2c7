// A keyring that holds its name on the bus but never answers, as one stuck
// behind an unlock prompt (tests/support/keyring-session.sh --frozen): every
// call ends within its wait, and the vault key goes to its file.
#include "core/credentials/keyring.h"
#include "core/sync/syncvault.h"
#include "keyringchecks.h"
#include "support/files.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using JournalCrypto::SecretBytes;

class TestFrozenKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(qEnvironmentVariable("KEYRING_SESSION"), u"frozen"_s); }

    void aSilentKeyringIsAskedOnce()
    {
        QElapsedTimer clock;
        clock.start();
        Keyring keyring(300ms);
        QVERIFY(!keyring.answers());
        const qint64 firstAnswer = clock.elapsed();
        QVERIFY2(firstAnswer >= 300 && firstAnswer < 1000,
                 qPrintable(QString::number(firstAnswer)));
        QCOMPARE(keyring.problem(), u"The system keyring did not answer within 300 ms."_s);
        QVERIFY(!keyring.read(u"anything"_s));
        QVERIFY(!keyring.write(u"anything"_s, SecretBytes::random(8)));
        QVERIFY(!keyring.remove(u"anything"_s));
        QVERIFY(clock.elapsed() - firstAnswer < 100);
    }

    void vaultKeyGoesToItsFileWithinTheWait()
    {
        QElapsedTimer clock;
        clock.start();
        const SecretBytes key = SecretBytes::random(SyncVault::KeyBytes);
        const QString keyFile = SyncVault::keyFilePath(SyncVault::idOf(key));
        QCOMPARE(SyncVault::saveKey(key),
                 u"No system keyring is running: the vault key is kept in "_s + keyFile
                     + u", readable only by you."_s);
        QVERIFY(clock.elapsed() < std::chrono::milliseconds(Keyring::DefaultWait).count() + 1000);
        QCOMPARE(readBytes(keyFile), bytesOf(key));
        QCOMPARE(fileMode(keyFile), 0600);
    }
};

QTEST_GUILESS_MAIN(TestFrozenKeyring)
#include "test_frozenkeyring.moc"
