/*
 * Drives a bash script that starts, renews and stops local WebDAV servers for tests, and keeps
 * what the script reports about each one. Every public action goes through run, which passes the
 * script a verb, the scratch folder and any server names, with the password and this process's id
 * in its environment. run reads each standard-output line of three space-separated fields into
 * m_servers, which url and dataFolder look up. m_started is set before start runs the script and
 * cleared by stop only on success, so the destructor stops whatever a failed start left running.
 */
#include "support/webdavservers.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

QString scriptPath()
{
    return QStringLiteral(QUILLVANE_SOURCE_DIR) + u"/tests/support/webdav-servers.sh"_s;
}

} // namespace

// Resolved once against the current working directory, so every later call hands the script the
// same absolute folder.
WebDavServers::WebDavServers(const QString& scratch)
    : m_scratch(QDir(scratch).absolutePath())
{
}

WebDavServers::~WebDavServers()
{
    if (m_started)
        stop();
}

// run passes this fixed value to the script on every verb, so a test can log in to the servers
// with it.
QString WebDavServers::password()
{
    return u"quill-test-pass"_s;
}

bool WebDavServers::start(const QStringList& names)
{
    m_started = true; // whatever came up is stopped, even after a failed start
    return run(QStringList{u"start"_s, m_scratch} + names);
}

bool WebDavServers::renewCertificate()
{
    return run({u"renew"_s, m_scratch});
}

bool WebDavServers::stop()
{
    const bool stopped = run({u"stop"_s, m_scratch});
    m_started = !stopped;
    return stopped;
}

// An unknown name, or one no run has reported yet, gives an empty QUrl; stop never empties
// m_servers, so an address stays readable after the servers are gone.
QUrl WebDavServers::url(const QString& name) const
{
    const auto server = m_servers.find(name);
    return server == m_servers.end() ? QUrl() : server->second.first;
}

QString WebDavServers::dataFolder(const QString& name) const
{
    const auto server = m_servers.find(name);
    return server == m_servers.end() ? QString() : server->second.second;
}

// Built from the scratch folder alone; the file exists only once the script has set up
// apache-https.
QString WebDavServers::certificatePath() const
{
    return m_scratch + u"/apache-https/cert.pem"_s;
}

bool WebDavServers::run(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A C.UTF-8 locale keeps bash from warning about a missing locale on the error output that
    // becomes m_error.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    environment.insert(u"WEBDAV_SERVERS_PASSWORD"_s, password());
    environment.insert(u"WEBDAV_SERVERS_OWNER"_s,
                       QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    process.start(u"bash"_s, QStringList{scriptPath()} + arguments);
    // Each server gets at most three tries of 45 s.
    if (!process.waitForFinished(400 * 1000)) {
        process.kill();
        process.waitForFinished();
        m_error = u"webdav-servers.sh %1 did not end"_s.arg(arguments.first());
        return false;
    }
    // Standard output is parsed even when the script fails, so servers that came up before the
    // failure are still known; a name reported again replaces its earlier entry.
    m_error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(u' ');
        // Lines of any other field count are ignored, so a data folder path holding a space never
        // gets an entry.
        if (fields.size() == 3)
            m_servers[fields[0]] = {QUrl(fields[1], QUrl::StrictMode), fields[2]};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (m_error.isEmpty())
            m_error = u"webdav-servers.sh %1 failed"_s.arg(arguments.first());
        return false;
    }
    return true;
}

QString opensslFingerprint(const QString& certificatePath)
{
    QProcess openssl;
    openssl.start(
        u"openssl"_s,
        {u"x509"_s, u"-in"_s, certificatePath, u"-noout"_s, u"-fingerprint"_s, u"-sha256"_s});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return {};
    // "sha256 Fingerprint=AB:CD:…" (older versions say "SHA256 Fingerprint=").
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(u'=', 1);
}
