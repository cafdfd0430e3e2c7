#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>

// WebDAV servers on 127.0.0.1 for tests, by name: "apache-http",
// "apache-https" (a self-signed certificate) and "rclone". Runs
// tests/support/webdav-servers.sh; the servers are stopped when the object
// goes, and by the script's watchdog should the test process end otherwise.
class WebDavServers {
public:
    // scratch: an empty folder for the servers' configurations and files.
    explicit WebDavServers(const QString& scratch);
    ~WebDavServers();
    WebDavServers(const WebDavServers&) = delete;
    WebDavServers& operator=(const WebDavServers&) = delete;

    static QString password();

    // Starts the servers named (all three when none) and waits until each
    // answers.
    bool start(const QStringList& names = {});
    // A new certificate for apache-https, restarted on its port.
    bool renewCertificate();
    bool stop();

    // The server's address, with the user name: "http://quill@127.0.0.1:PORT/dav/".
    QUrl url(const QString& name) const;
    // The folder the server keeps its files in.
    QString dataFolder(const QString& name) const;
    // The certificate apache-https shows.
    QString certificatePath() const;
    // What the script said at the last failure.
    QString lastError() const { return m_error; }

private:
    bool run(const QStringList& arguments);

    QString m_scratch;
    QString m_error;
    bool m_started = false;
    std::map<QString, std::pair<QUrl, QString>> m_servers; // name: url, data folder
};

// The SHA-256 fingerprint of a PEM certificate file as openssl shows it
// ("AB:CD:…"); empty when openssl fails.
QString opensslFingerprint(const QString& certificatePath);
