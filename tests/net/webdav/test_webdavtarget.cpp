// The WebDAV target against real servers on 127.0.0.1: Apache over http and
// over https (its self-signed certificate confirmed), and rclone.
#include "errortext.h"
#include "net/targets.h"
#include "net/webdav/pinnedcertificates.h"
#include "net/webdav/webdavtarget.h"
#include "support/files.h"
#include "support/webdavservers.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QStringList namesOf(const std::vector<SyncTarget::File>& files)
{
    QStringList names;
    for (const SyncTarget::File& file : files)
        names << file.name + (file.isFolder ? u"/"_s : u" "_s + QString::number(file.size));
    return names;
}

} // namespace

class TestWebDavTarget : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    QTemporaryDir m_config;
    std::unique_ptr<WebDavServers> m_servers;
    int m_folders = 0;

    // A target in a new folder of the server, which does not exist yet.
    std::unique_ptr<WebDavTarget> freshTarget(const QString& server,
                                              const QString& password = WebDavServers::password())
    {
        QUrl base = m_servers->url(server);
        base.setPath(base.path() + u"base %1/"_s.arg(++m_folders));
        return std::make_unique<WebDavTarget>(base, password);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid() && m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_servers = std::make_unique<WebDavServers>(m_scratch.path());
        QVERIFY2(m_servers->start(), qPrintable(m_servers->lastError()));
        const QUrl https = m_servers->url(u"apache-https"_s);
        PinnedCertificates::pin(https.host(), https.port(),
                                opensslFingerprint(m_servers->certificatePath()));
    }

    void cleanupTestCase() { m_servers.reset(); }

    void contract_data()
    {
        QTest::addColumn<QString>("server");
        for (const QString& server : {u"apache-http"_s, u"apache-https"_s, u"rclone"_s})
            QTest::newRow(qPrintable(server)) << server;
    }

    void contract()
    {
        QFETCH(QString, server);
        const std::unique_ptr<WebDavTarget> target = freshTarget(server);
        // A folder that is not there lists as empty.
        QCOMPARE(namesOf(target->list(QString())), QStringList());
        QCOMPARE(namesOf(target->list(u"quillvane/vault"_s)), QStringList());

        // Written with the folders above it; read back byte for byte.
        const QByteArray pack = randomBytes(70 * 1024 + 3);
        target->writeNew(u"quillvane/vault/device/1.qvp"_s, pack);
        QCOMPARE(namesOf(target->list(QString())), QStringList{u"quillvane/"_s});
        QCOMPARE(namesOf(target->list(u"quillvane/vault"_s)), QStringList{u"device/"_s});
        QCOMPARE(namesOf(target->list(u"quillvane/vault/device"_s)), QStringList{u"1.qvp 71683"_s});
        QCOMPARE(target->read(u"quillvane/vault/device/1.qvp"_s), pack);

        // Never replaced.
        const QString exists =
            targetErrorOf([&] { target->writeNew(u"quillvane/vault/device/1.qvp"_s, "other"); });
        QVERIFY2(exists.endsWith(u"/quillvane/vault/device/1.qvp exists already; it was left as "
                                 u"it is."_s),
                 qPrintable(exists));
        QCOMPARE(target->read(u"quillvane/vault/device/1.qvp"_s), pack);

        // Leftovers of sync tools are not listed, but a conflict copy of a
        // pack is; so is a name that needs encoding.
        const QString folder = u"quillvane/vault/device/"_s;
        for (const QString& leftover :
             {u".hidden"_s, u"2.qvp.tmp"_s, u"2.sync-conflict-20260301-101010-ABCDEFG.qvp"_s,
              u"3.qvp.partial"_s})
            target->writeNew(folder + leftover, "leftover");
        const QString odd = u"odd name #1 %41 \u00e9t\u00e9 ?.txt"_s;
        target->writeNew(folder + odd, "odd");
        QCOMPARE(namesOf(target->list(folder.chopped(1))),
                 (QStringList{u"1.qvp 71683"_s, u"2.sync-conflict-20260301-101010-ABCDEFG.qvp 8"_s,
                              odd + u" 3"_s}));
        QCOMPARE(target->read(folder + odd), QByteArray("odd"));

        // Removed, and removed again without complaint.
        target->remove(folder + u"1.qvp"_s);
        target->remove(folder + u"1.qvp"_s);
        target->remove(folder + u"2.sync-conflict-20260301-101010-ABCDEFG.qvp"_s);
        QCOMPARE(namesOf(target->list(folder.chopped(1))), QStringList{odd + u" 3"_s});
        const QString missing = targetErrorOf([&] { target->read(folder + u"1.qvp"_s); });
        QVERIFY2(missing.endsWith(u"/quillvane/vault/device/1.qvp: it is not on the server (404 "
                                  u"Not Found)."_s),
                 qPrintable(missing));

        // A wrong password is told, and never shown.
        const QString refused =
            targetErrorOf([&] { freshTarget(server, u"wrong-secret"_s)->list(QString()); });
        QVERIFY2(
            refused.endsWith(
                u": the server refused the user name \"quill\" or the password (401 Unauthorized)."_s),
            qPrintable(refused));
        QVERIFY(!refused.contains(u"wrong-secret"_s));
    }

    void addressesThatAreRefused_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("refusal");
        const QString clear = u" would send the password and the packs unencrypted over the "
                              u"network: use https://. Plain http:// is only for a server on this "
                              u"computer."_s;
        QTest::newRow("http to another computer")
            << u"http://quill@192.0.2.7/dav/"_s << u"http://quill@192.0.2.7/dav/"_s + clear;
        QTest::newRow("http to a name")
            << u"http://quill@nas.example/dav/"_s << u"http://quill@nas.example/dav/"_s + clear;
        QTest::newRow("a password")
            << u"https://quill:secret@nas.example/dav/"_s
            << u"The address https://quill@nas.example/dav/ holds a password: give the address "
               u"without it (only the user name, as https://name@host/folder/); the password is "
               u"asked for."_s;
        QTest::newRow("ftp") << u"ftp://nas.example/dav/"_s
                             << u"ftp://nas.example/dav/ is not an address of a WebDAV server: it "
                                u"must start with https:// and name a server, as "
                                u"https://name@host/folder/."_s;
        QTest::newRow("not an address")
            << u"https://quill:secret@nas example/dav/"_s
            << u"That address is not valid: check it for spaces and other characters an address "
               u"cannot hold."_s;
        for (const QString& loopback :
             {u"http://quill@localhost:1/dav/"_s, u"http://quill@127.9.8.7:1/"_s,
              u"http://[::1]:1/"_s, u"https://quill@nas.example/dav/"_s, u"/home/a/Sync"_s})
            QTest::newRow(qPrintable(loopback)) << loopback << QString();
    }

    void addressesThatAreRefused()
    {
        QFETCH(QString, location);
        QFETCH(QString, refusal);
        QCOMPARE(refusalOfLocation(location), refusal);
        QElapsedTimer clock;
        clock.start();
        if (refusal.isEmpty()) {
            QVERIFY(openSyncTarget(location) != nullptr);
            return;
        }
        // Refused before any request: nothing waits for an address that
        // never answers.
        QCOMPARE(targetErrorOf([&] { openSyncTarget(location, u"secret"_s)->list(QString()); }),
                 refusal);
        QVERIFY(clock.elapsed() < 1000);
    }

    // Runs last: it gives the https server a new certificate.
    void certificates()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QUrl https = m_servers->url(u"apache-https"_s);
        const QString first = opensslFingerprint(m_servers->certificatePath());
        QVERIFY(!first.isEmpty());

        // Not trusted, not confirmed: refused, with what the user needs.
        try {
            freshTarget(u"apache-https"_s)->list(QString());
            QFAIL("an unknown certificate was accepted");
        } catch (const UntrustedCertificate& untrusted) {
            QCOMPARE(untrusted.fingerprint(), first);
            QCOMPARE(untrusted.host(), u"127.0.0.1"_s);
            QCOMPARE(untrusted.port(), https.port());
            QVERIFY(untrusted.description().contains(first));
            QVERIFY(!untrusted.description().contains(WebDavServers::password()));
        }

        // Confirmed: accepted, and kept to the user.
        PinnedCertificates::pin(https.host(), https.port(), first);
        QCOMPARE(namesOf(freshTarget(u"apache-https"_s)->list(QString())), QStringList());
        QCOMPARE(fileMode(PinnedCertificates::filePath()), 0600);
        QCOMPARE(fileMode(QFileInfo(PinnedCertificates::filePath()).absolutePath()), 0700);

        // Changed since: refused, and told.
        QVERIFY2(m_servers->renewCertificate(), qPrintable(m_servers->lastError()));
        const QString second = opensslFingerprint(m_servers->certificatePath());
        QVERIFY(second != first);
        try {
            freshTarget(u"apache-https"_s)->list(QString());
            QFAIL("a changed certificate was accepted");
        } catch (const UntrustedCertificate&) {
            QFAIL("a changed certificate was offered for confirmation");
        } catch (const TargetError& changed) {
            QCOMPARE(changed.description(),
                     u"The server's certificate has changed since it was confirmed: 127.0.0.1:%1 "
                     u"showed %2 when it was confirmed, and now shows %3. Nothing was sent or "
                     u"read. If the server was given a new certificate, remove the line of "
                     u"127.0.0.1 %1 from %4 and confirm the new one."_s.arg(https.port())
                         .arg(first, second, PinnedCertificates::filePath()));
        }
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestWebDavTarget)
#include "test_webdavtarget.moc"
