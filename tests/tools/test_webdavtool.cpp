// quillvane-db sync through a WebDAV server on 127.0.0.1, as a user types it:
// the server's password first, then the pairing code.
#include "core/sync/syncengine.h"
#include "support/fixture.h"
#include "support/webdavservers.h"
#include "toolprocess.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Matches a whole line of the tool's output, since MultilineOption lets ^ and $ match at each line
// break: eleven groups of five capital letters or digits joined by hyphens, 65 characters in all.
// Group 1 is the code alone, without "Pairing code: ".
const QRegularExpression kPairingCode(u"^Pairing code: ([0-9A-Z]{5}(-[0-9A-Z]{5}){10})$"_s,
                                      QRegularExpression::MultilineOption);

} // namespace

// The test functions share one set of servers and one folder, started and set up once in
// initTestCase, so a certificate trusted in one test stays trusted for the rest of the run.
class TestWebDavTool : public QObject {
    Q_OBJECT

private:
    // Holds the journal files and the config and run folders that XDG_CONFIG_HOME and
    // XDG_RUNTIME_DIR point to; the tool keeps trusted certificates under
    // config/quillvane/certificates here.
    QTemporaryDir m_dir;
    QTemporaryDir m_serversDir; // its own: Apache's user must reach it
    // Built only after the environment is set, and reset in cleanupTestCase so the servers stop
    // there.
    std::unique_ptr<WebDavServers> m_servers;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(u"run"_s));
        // Owner-only access, as the XDG base directory rules ask of a runtime directory.
        QFile::setPermissions(m_dir.filePath(u"run"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Set before any runTool call, so every tool process inherits these folders.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(u"config"_s).toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath(u"run"_s).toUtf8());
        m_servers = std::make_unique<WebDavServers>(m_serversDir.path());
        // Both servers must start; otherwise the test case stops with the servers' own error text.
        QVERIFY2(m_servers->start({u"rclone"_s, u"apache-https"_s}),
                 qPrintable(m_servers->lastError()));
    }

    void cleanupTestCase() { m_servers.reset(); }

    void setUpJoinAndSync()
    {
        // Typed with a space; kept percent-encoded.
        const QString typed = m_servers->url(u"rclone"_s).toString() + u"Quillvane sync"_s;
        // The URL as the tool reports it: the space percent-encoded and a trailing slash added, so
        // "Quillvane sync" becomes "Quillvane%20sync/".
        const QString url = m_servers->url(u"rclone"_s).toString() + u"Quillvane%20sync/"_s;
        // With stdin not a terminal, the tool reads each answer as one line, so every answer ends
        // in a newline.
        const QString password = WebDavServers::password() + u'\n';
        const QString desk = m_dir.filePath(u"desk.mdb"_s);
        const QString laptop = m_dir.filePath(u"laptop.mdb"_s);
        QCOMPARE(runTool({u"init"_s, desk}).exitCode, 0);
        QCOMPARE(runTool({u"init"_s, laptop}).exitCode, 0);
        // Two rows, a journal and its entry, which the setup below expects to send as its 2
        // changes.
        execSql(desk,
                u"INSERT INTO Journals (name) VALUES ('Ship log');"
                u"INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                u"VALUES (1, '2026-05-01', '06:30:00', 'Wind from the west');"_s);

        // Setup reads only the server's password; it prints the pairing code rather than asking
        // for one.
        const ToolResult setUp = runTool({u"sync"_s, u"setup"_s, desk, typed}, password);
        QCOMPARE(setUp.exitCode, 0);
        QVERIFY2(setUp.out.startsWith(desk + u" now syncs through "_s + url + u".\n"_s),
                 qPrintable(setUp.out));
        QVERIFY2(setUp.out.endsWith(u"Sent 2 changes, applied 0.\n"_s), qPrintable(setUp.out));
        // captured(1) is empty when nothing matches, which the next check catches.
        const QString code = kPairingCode.match(setUp.out).captured(1);
        QVERIFY2(!code.isEmpty(), qPrintable(setUp.out));

        // Join reads two lines in order: the server's password, then the pairing code from the
        // setup.
        const ToolResult joined =
            runTool({u"sync"_s, u"join"_s, laptop, url}, password + code + u'\n');
        QCOMPARE(joined.err, QString());
        QVERIFY2(joined.out.startsWith(laptop + u" joined the vault in "_s + url + u".\n"_s),
                 qPrintable(joined.out));
        // The leading newline makes the count its own line, not the tail of a longer one.
        QVERIFY2(joined.out.endsWith(u"\nSent 0 changes, applied 2.\n"_s), qPrintable(joined.out));

        // The order matters: the laptop sends its edit before the desk syncs, so the desk then
        // applies exactly 1 change.
        execSql(laptop, u"UPDATE Entries SET entry = 'Wind veering north'"_s);
        QCOMPARE(runTool({u"sync"_s, u"now"_s, laptop}, password).out,
                 u"Sent 1 change, applied 0.\n"_s);
        QCOMPARE(runTool({u"sync"_s, u"now"_s, desk}, password).out,
                 u"Sent 0 changes, applied 1.\n"_s);
        QCOMPARE(queryRows(desk, u"SELECT entry FROM Entries"_s),
                 QStringList{u"Wind veering north"_s});

        // A wrong password is told, and changes nothing.
        const ToolResult refused = runTool({u"sync"_s, u"now"_s, desk}, u"not-it\n"_s);
        QCOMPARE(refused.exitCode, 1);
        // The message names the server without the user name in the URL, and gives the user name
        // "quill" separately.
        QUrl shown = m_servers->url(u"rclone"_s);
        shown.setUserName(QString());
        QCOMPARE(refused.err,
                 u"Cannot list "_s + shown.toString()
                     + u"Quillvane sync/quillvane/: the server refused the user name \"quill\" or "
                       u"the password "
                       u"(401 Unauthorized).\nNothing was changed.\n"_s);
    }

    // A certificate the system does not trust: shown, and trusted on a yes.
    void anUnknownCertificateIsConfirmed()
    {
        const QString file = m_dir.filePath(u"tls.mdb"_s);
        QCOMPARE(runTool({u"init"_s, file}).exitCode, 0);
        const QUrl url = m_servers->url(u"apache-https"_s);
        // The fingerprint is taken from the certificate file by openssl, apart from the tool, so
        // the two can be compared.
        const QString shown = u"The server 127.0.0.1:%1 shows a certificate this computer does "
                              u"not trust.\nIts SHA-256 fingerprint: %2\nTrust it only if your "
                              u"server shows the same fingerprint.\n"_s.arg(url.port())
                                  .arg(opensslFingerprint(m_servers->certificatePath()));
        const QStringList setUp{u"sync"_s, u"setup"_s, file, url.toString()};
        const QString password = WebDavServers::password() + u'\n';
        // After the password, "no" answers the certificate question.
        const ToolResult refused = runTool(setUp, password + u"no\n"_s);
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err, shown + u"The certificate was not trusted. Nothing was changed.\n"_s);
        // A refusal leaves the file with no sync settings stored.
        QVERIFY(!SyncEngine::settingsOf(file));

        // The same command again, answered "yes": the trust is kept under the config folder set in
        // initTestCase.
        const ToolResult trusted = runTool(setUp, password + u"yes\n"_s);
        QCOMPARE(trusted.exitCode, 0);
        QCOMPARE(
            trusted.err,
            shown
                + u"The certificate is trusted for 127.0.0.1:%1 (kept in %2).\n"_s.arg(url.port())
                      .arg(m_dir.filePath(u"config/quillvane/certificates"_s)));
        // Asked once: the next command goes on without a question.
        QCOMPARE(runTool({u"sync"_s, u"now"_s, file}, password).out,
                 u"Sent 0 changes, applied 0.\n"_s);
    }

    void addressesRefusedBeforeAnyConnection()
    {
        // A fresh file, so this case does not depend on the files set up in the other tests.
        const QString file = m_dir.filePath(u"other.mdb"_s);
        QCOMPARE(runTool({u"init"_s, file}).exitCode, 0);
        const ToolResult refused =
            runTool({u"sync"_s, u"setup"_s, file, u"http://quill@192.0.2.7/dav/"_s});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err,
                 u"http://quill@192.0.2.7/dav/ would send the password and the packs unencrypted "
                 u"over the network: use https://. Plain http:// is only for a server on this "
                 u"computer. Nothing was changed.\n"_s);
    }
};

QTEST_GUILESS_MAIN(TestWebDavTool)
#include "test_webdavtool.moc"
