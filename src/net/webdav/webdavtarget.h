#pragma once

#include "core/sync/synctarget.h"

#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The server's certificate is not trusted by this computer and not the one
// the user confirmed for this host and port. The window or the tool shows the
// fingerprint, asks, and pins it (PinnedCertificates::pin) on a yes.
class UntrustedCertificate : public TargetError {
public:
    UntrustedCertificate(QString description, QString host, int port, QString fingerprint)
        : TargetError(std::move(description))
        , m_host(std::move(host))
        , m_port(port)
        , m_fingerprint(std::move(fingerprint))
    {
    }
    const QString& host() const { return m_host; }
    int port() const { return m_port; }
    // SHA-256, upper-case hex pairs joined by ':'.
    const QString& fingerprint() const { return m_fingerprint; }

private:
    QString m_host;
    int m_port;
    QString m_fingerprint;
};

// A target on a WebDAV server (Nextcloud, Apache, a NAS, rclone), below a
// base address such as https://user@host/dav/quillvane-sync/. Synchronous: each
// call sends its requests and waits for the answers in a local event loop, in
// the thread that made the target. Basic authentication with the user name of
// the address and the password given here (never logged, never in an error
// text). HTTPS trusts the system's certificates, and a certificate the user
// confirmed for the host and port (PinnedCertificates); plain http only to
// this computer. 423, 429 and 503 answers are tried again after a pause.
class WebDavTarget : public SyncTarget {
public:
    struct Timing {
        int requestTimeoutMs = 30000; // without a byte moving either way
        int attempts = 5; // of one request answered 423, 429 or 503
        int firstPauseMs = 200; // doubled for each try after it
        int longestPauseMs = 10000; // Retry-After is honoured up to this
    };

    // Throws TargetError for an address refusalOf() refuses.
    WebDavTarget(const QUrl& base, QString password, Timing timing);
    WebDavTarget(const QUrl& base, QString password);
    ~WebDavTarget() override;
    WebDavTarget(const WebDavTarget&) = delete;
    WebDavTarget& operator=(const WebDavTarget&) = delete;

    std::vector<File> list(const QString& folder) override;
    QByteArray read(const QString& path) override;
    void writeNew(const QString& path, const QByteArray& bytes) override;
    void remove(const QString& path) override;

    // Why an address cannot be a target, for the user; empty when it can:
    // only http and https, no password in it, http only to this computer.
    static QString refusalOf(const QUrl& address);

private:
    struct Answer;
    enum class Action { List, Read, Write, Remove, MakeFolder, Check };

    QUrl urlOf(const QString& path, bool folder) const;
    QNetworkRequest requestFor(const QUrl& url) const;
    // Sends a request, again after a pause while the server is busy; throws
    // TargetError for a failure of the connection, never for a status.
    Answer send(Action action, const QUrl& url, const QByteArray& verb, const QByteArray& body = {},
                const QByteArray& depth = {});
    Answer sendOnce(const QUrl& url, const QByteArray& verb, const QByteArray& body,
                    const QByteArray& depth, qint64 mostBytes);
    // What an answer may hold: a pack, a listing of many packs, or a status.
    static qint64 mostBytesOf(Action action);
    bool exists(const QString& path);
    void makeFoldersAbove(const QString& path);
    void pause(int milliseconds);
    [[noreturn]] void fail(Action action, const QUrl& url, const Answer& answer) const;
    QString describe(Action action, const QUrl& url) const;

    QUrl m_base;
    QString m_password;
    Timing m_timing;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
