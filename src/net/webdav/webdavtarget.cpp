/*
 * Speaks WebDAV through Qt's network stack for a sync target below one base address. Each
 * operation builds its URL with urlOf, which refuses paths that leave the base, and sends through
 * send, which retries busy answers after pauses. sendOnce runs a single request in a local event
 * loop, with a timeout on silence and a size cap for each action. It also checks any certificate
 * the system does not trust against the pinned fingerprints. An answer without the expected status
 * goes to fail, which turns it into a TargetError worded for the user.
 */
#include "net/webdav/webdavtarget.h"

#include "net/webdav/pinnedcertificates.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

// Asks only for the resource type and the length, the two things parseMultistatus reads.
const QByteArray kPropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                 "<d:resourcetype/><d:getcontentlength/>"
                                 "</d:prop></d:propfind>\n";
const QString kDav = QStringLiteral("DAV:");

// Locked, Too Many Requests and Service Unavailable: the statuses send() waits out and tries
// again.
bool isBusy(int status)
{
    return status == 423 || status == 429 || status == 503;
}

// The reason phrase when the server sends none (HTTP/2 never does).
QString reasonOf(int status, const QByteArray& sent)
{
    // Example: status 404 with an empty phrase gives "Not Found". An unlisted status gives an
    // empty text, and fail() then shows the number alone.
    if (!sent.trimmed().isEmpty())
        return QString::fromLatin1(sent.trimmed());
    switch (status) {
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 409:
        return QStringLiteral("Conflict");
    case 423:
        return QStringLiteral("Locked");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 507:
        return QStringLiteral("Insufficient Storage");
    default:
        return {};
    }
}

// What went wrong with the connection itself, for the user.
QString connectionProblemOf(const QNetworkReply& reply)
{
    // The three cases named here get their own words; any other error shows Qt's text.
    switch (reply.error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError: // a connection cut during an upload, at times
        return QStringLiteral("the connection was closed before the answer was complete.");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the server refused the connection: is it running, and is the port "
                              "right?");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("no computer of that name was found.");
    default:
        return reply.errorString() + u'.';
    }
}

// Retry-After in milliseconds: seconds, or an HTTP date.
std::optional<qint64> retryAfterMs(const QByteArray& value)
{
    // Example: "120" gives 120000. A date already past gives a negative value, which send() clamps
    // to no pause at all.
    bool isNumber = false;
    const qint64 seconds = value.trimmed().toLongLong(&isNumber);
    if (isNumber)
        return seconds * 1000;
    // "Sun, 06 Nov 1994 08:49:37 GMT": Qt reads the zone only as a number.
    QString date = QString::fromLatin1(value).trimmed();
    // Example: "Sun, 06 Nov 1994 08:49:37 GMT" becomes "Sun, 06 Nov 1994 08:49:37 +0000".
    if (date.endsWith(u" GMT"))
        date = date.chopped(3) + u"+0000";
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    // Neither a number nor a readable date: send() then falls back to its own doubling pause.
    if (!when.isValid())
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().msecsTo(when);
}

bool isLoopback(const QString& host)
{
    // Only the name localhost and literal loopback addresses count. No other name is looked up.
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Refuses a path that would leave the base folder; paths come from this
// program, never from the server, but nothing may leave the base.
void checkPath(const QString& path)
{
    // An empty path is the base folder itself.
    if (path.isEmpty())
        return;
    // Example: "packs/a" passes. "packs//a", "/packs" and "packs/" are refused for their empty
    // part, and "../a" for its parent part.
    for (const QString& part : path.split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..")
            throw TargetError(QStringLiteral("%1 is not a path inside the sync folder.").arg(path));
}

// Told as it is, not as a failure of one request: no request gets through.
class ChangedCertificate : public TargetError {
public:
    using TargetError::TargetError;
};

// One response of a multistatus: its href as sent, and what its successful propstat said.
struct Listed {
    QString href;
    bool found = true; // false when the response's own status is not 2xx
    bool isFolder = false;
    qint64 size = 0;
};

// The responses of a PROPFIND multistatus, with the properties of their 200
// propstat; nothing when it is not one.
std::optional<std::vector<Listed>> parseMultistatus(const QByteArray& body)
{
    // Walks the start and end elements of the DAV namespace only. A propstat's folder flag and
    // size are kept aside until its end, and they are merged into the response only when its
    // status was 2xx. So a propstat reporting 404 for getcontentlength cannot set a size.
    std::vector<Listed> responses;
    QXmlStreamReader xml(body);
    Listed current;
    bool inPropstat = false;
    bool propsOk = false;
    bool folder = false;
    qint64 size = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        if (xml.namespaceUri() != kDav)
            continue;
        const QStringView name = xml.name();
        if (token == QXmlStreamReader::EndElement) {
            if (name == u"propstat") {
                inPropstat = false;
                if (propsOk) {
                    current.isFolder = current.isFolder || folder;
                    current.size = std::max(current.size, size);
                }
            } else if (name == u"response") {
                responses.push_back(current);
            }
            continue;
        }
        if (name == u"response") {
            current = Listed();
        } else if (name == u"href") {
            current.href = xml.readElementText().trimmed();
        } else if (name == u"propstat") {
            inPropstat = true;
            propsOk = false;
            folder = false;
            size = 0;
        } else if (name == u"collection") {
            folder = true;
        } else if (name == u"getcontentlength") {
            size = xml.readElementText().trimmed().toLongLong();
        } else if (name == u"status") {
            const QString status = xml.readElementText().simplified();
            // Example: "HTTP/1.1 200 OK" has "200" as its second word, so it counts as ok. A
            // status outside any propstat belongs to the response itself.
            const bool ok = status.section(u' ', 1, 1).startsWith(u'2');
            if (inPropstat)
                propsOk = ok;
            else
                current.found = ok;
        }
    }
    // A body that is not well-formed XML gives nothing, even when some responses were already
    // read.
    if (xml.hasError())
        return std::nullopt;
    return responses;
}

} // namespace

// One HTTP answer: status, reason phrase, body and Retry-After. For a redirect, sendOnce puts the
// Location header in the body.
struct WebDavTarget::Answer {
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QByteArray retryAfter;
};

WebDavTarget::WebDavTarget(const QUrl& base, QString password, Timing timing)
    : m_base(base)
    , m_password(std::move(password))
    , m_timing(timing)
{
    // A refused base throws before any network object is made.
    const QString refusal = refusalOf(base);
    if (!refusal.isEmpty())
        throw TargetError(refusal);
    if (!m_base.path().endsWith(u'/'))
        m_base.setPath(m_base.path() + u'/');
    m_network = std::make_unique<QNetworkAccessManager>();
}

// Uses a default-constructed Timing.
WebDavTarget::WebDavTarget(const QUrl& base, QString password)
    : WebDavTarget(base, std::move(password), Timing())
{
}

WebDavTarget::~WebDavTarget() = default;

QString WebDavTarget::refusalOf(const QUrl& address)
{
    // Never repeated as typed: it may hold a password.
    if (!address.isValid())
        return QStringLiteral("That address is not valid: check it for spaces and other "
                              "characters an address cannot hold.");
    const QString shown = address.toDisplayString(QUrl::RemovePassword);
    const QString scheme = address.scheme().toLower();
    if (address.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return QStringLiteral("%1 is not an address of a WebDAV server: it must start with "
                              "https:// and name a server, as https://name@host/folder/.")
            .arg(shown);
    if (!address.password().isEmpty())
        return QStringLiteral("The address %1 holds a password: give the address without it (only "
                              "the user name, as https://name@host/folder/); the password is "
                              "asked for.")
            .arg(shown);
    if (scheme == u"http" && !isLoopback(address.host()))
        return QStringLiteral("%1 would send the password and the packs unencrypted over the "
                              "network: use https://. Plain http:// is only for a server on this "
                              "computer.")
            .arg(shown);
    return {};
}

QUrl WebDavTarget::urlOf(const QString& path, bool folder) const
{
    checkPath(path);
    QUrl url = m_base;
    url.setUserInfo(QString());
    QString full = m_base.path(QUrl::FullyDecoded) + path;
    if (folder && !path.isEmpty())
        full += u'/';
    url.setPath(full, QUrl::DecodedMode);
    return url;
}

QNetworkRequest WebDavTarget::requestFor(const QUrl& url) const
{
    QNetworkRequest request(url);
    // A redirect would carry the password to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Bytes as stored: a body shorter than its Content-Length is then seen.
    request.setRawHeader("Accept-Encoding", "identity");
    const QString user = m_base.userName(QUrl::FullyDecoded);
    // Basic credentials go with every request, not only after a challenge. Without a user name no
    // Authorization header is sent.
    if (!user.isEmpty())
        request.setRawHeader("Authorization",
                             "Basic " + (user + u':' + m_password).toUtf8().toBase64());
    return request;
}

QString WebDavTarget::describe(Action action, const QUrl& url) const
{
    // The user info is removed, so no message shows the user name.
    const QString shown = url.toDisplayString(QUrl::RemoveUserInfo);
    switch (action) {
    case Action::List:
        return QStringLiteral("Cannot list %1").arg(shown);
    case Action::Read:
        return QStringLiteral("Cannot read %1").arg(shown);
    case Action::Write:
        return QStringLiteral("Cannot write %1").arg(shown);
    case Action::Remove:
        return QStringLiteral("Cannot remove %1").arg(shown);
    case Action::MakeFolder:
        return QStringLiteral("Cannot create the folder %1").arg(shown);
    case Action::Check:
        return QStringLiteral("Cannot look for %1").arg(shown);
    }
    return shown;
}

void WebDavTarget::fail(Action action, const QUrl& url, const Answer& answer) const
{
    const QString reason = reasonOf(answer.status, answer.reason);
    const QString status = reason.isEmpty() ? QString::number(answer.status)
                                            : QString::number(answer.status) + u' ' + reason;
    const QString where = describe(action, url);
    // A 401 comes first. Its text asks for a user name, or says the name or password was refused.
    // Busy statuses reach this function only after send() has used every attempt, which is why the
    // count is shown.
    if (answer.status == 401)
        throw TargetError(
            m_base.userName().isEmpty()
                ? QStringLiteral("%1: the server asks for a user name (%2). Put it in the address, "
                                 "as https://name@host/folder/.")
                      .arg(where, status)
                : QStringLiteral(
                      "%1: the server refused the user name \"%2\" or the password (%3).")
                      .arg(where, m_base.userName(), status));
    if (isBusy(answer.status))
        throw TargetError(
            QStringLiteral("%1: the server was busy (%2) and still was after %3 tries. "
                           "Sync tries again later.")
                .arg(where, status)
                .arg(m_timing.attempts));
    if (answer.status == 404 && action == Action::Read)
        throw TargetError(QStringLiteral("%1: it is not on the server (%2).").arg(where, status));
    if (answer.status >= 300 && answer.status < 400)
        throw TargetError(QStringLiteral("%1: the server sends it elsewhere (%2, to %3). Use that "
                                         "address.")
                              .arg(where, status, QString::fromUtf8(answer.body)));
    throw TargetError(QStringLiteral("%1: the server answered %2.").arg(where, status));
}

void WebDavTarget::pause(int milliseconds)
{
    // Waits in a local event loop that skips user input. Network replies and timers keep running,
    // and user input waits until the pause ends.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

WebDavTarget::Answer WebDavTarget::send(Action action, const QUrl& url, const QByteArray& verb,
                                        const QByteArray& body, const QByteArray& depth)
{
    // Example: with a firstPauseMs of 1000 and no Retry-After, busy answers wait 1000, 2000 and
    // 4000 ms before tries 2, 3 and 4. The shift stops growing at 20, and every pause is clamped
    // to 0..longestPauseMs. The last busy answer is returned as it is, for fail().
    for (int attempt = 1;; ++attempt) {
        Answer answer;
        try {
            // Other target errors get the action and URL in front. The two certificate errors pass
            // unchanged, since their texts stand alone.
            answer = sendOnce(url, verb, body, depth, mostBytesOf(action));
        } catch (const UntrustedCertificate&) {
            throw;
        } catch (const ChangedCertificate&) {
            throw;
        } catch (const TargetError& failure) {
            throw TargetError(describe(action, url) + u": " + failure.description());
        }
        if (!isBusy(answer.status) || attempt >= m_timing.attempts)
            return answer;
        const std::optional<qint64> asked = retryAfterMs(answer.retryAfter);
        const qint64 wanted =
            asked ? *asked : qint64(m_timing.firstPauseMs) << std::min(attempt - 1, 20);
        pause(int(std::clamp<qint64>(wanted, 0, m_timing.longestPauseMs)));
    }
}

// Caps how many bytes sendOnce accepts before it cuts an answer off: kMostBytesRead for reads, 64
// MiB for listings and 1 MiB for every other action.
qint64 WebDavTarget::mostBytesOf(Action action)
{
    switch (action) {
    case Action::Read:
        return kMostBytesRead;
    case Action::List:
        return qint64(64) << 20; // about 200,000 packs
    default:
        return qint64(1) << 20;
    }
}

WebDavTarget::Answer WebDavTarget::sendOnce(const QUrl& url, const QByteArray& verb,
                                            const QByteArray& body, const QByteArray& depth,
                                            qint64 mostBytes)
{
    QNetworkRequest request = requestFor(url);
    // Only the PROPFIND callers pass a depth, so the XML content type goes only with their bodies.
    if (!depth.isEmpty()) {
        request.setRawHeader("Depth", depth);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/xml; charset=utf-8"));
    }
    std::unique_ptr<QNetworkReply> reply;
    // GET, PUT and DELETE have their own calls; PROPFIND and MKCOL go out as custom verbs.
    if (verb == "GET")
        reply.reset(m_network->get(request));
    else if (verb == "PUT")
        reply.reset(m_network->put(request, body));
    else if (verb == "DELETE")
        reply.reset(m_network->deleteResource(request));
    else
        reply.reset(m_network->sendCustomRequest(request, verb, body));

    const QString host = url.host();
    // The port a pin is kept under: the address's own port, or else 443 for https and 80
    // otherwise.
    const int port = url.port(url.scheme() == u"https" ? 443 : 80);
    QString fingerprint;
    QString sslProblems;
    std::optional<QString> pinned;
    // trusted stays true unless sslErrors fires, so a certificate the system accepts needs no pin.
    bool trusted = true;
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
                     [&](const QList<QSslError>& errors) {
                         // Takes the peer certificate from the configuration if there is one, or
                         // else the certificate of the first error.
                         QSslCertificate peer = reply->sslConfiguration().peerCertificate();
                         if (peer.isNull() && !errors.isEmpty())
                             peer = errors.first().certificate();
                         fingerprint = PinnedCertificates::fingerprintOf(peer);
                         QStringList texts;
                         for (const QSslError& error : errors)
                             texts << error.errorString();
                         sslProblems = texts.join(QStringLiteral("; "));
                         pinned = PinnedCertificates::pinnedFor(host, port);
                         // The certificate is trusted only when a pin exists and equals this
                         // fingerprint. With no pin, pinned is empty and never equal. Otherwise
                         // the errors stand and the handshake fails.
                         trusted = !peer.isNull() && pinned == fingerprint;
                         if (trusted)
                             reply->ignoreSslErrors(errors);
                     });

    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(m_timing.requestTimeoutMs);
    bool timedOut = false;
    // A timeout aborts the reply, which then finishes and ends the loop. timedOut tells that abort
    // apart from a network error.
    QObject::connect(&silence, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    // The timer measures silence, not the whole request. Each upload or download progress restarts
    // it, so a long transfer that keeps moving never times out.
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &silence,
                     qOverload<>(&QTimer::start));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &silence,
                     qOverload<>(&QTimer::start));
    // An answer longer than any this program asks for is cut off unread.
    bool tooLong = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&](qint64 received, qint64 total) {
                         // Compares the larger of the bytes received and the declared total, so a
                         // Content-Length over the cap aborts the reply before its body arrives.
                         // tooLong keeps the abort from running twice.
                         if (std::max(received, total) > mostBytes && !tooLong) {
                             tooLong = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    silence.start();
    // Skipped when the reply has finished already, since its finished signal would not come again
    // to end the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply->isFinished()) {
        // The thread was told to quit meanwhile.
        reply->abort();
        throw TargetError(QStringLiteral("the request was stopped."));
    }

    // These checks come before the connection check below because each of these aborts leaves the
    // reply with a network error. That check would otherwise report the error in their place. The
    // certificate is checked first, then the size cap, then the timeout.
    if (!trusted) {
        // A pin that differs means the server's certificate has changed. No pin means the
        // certificate is new here, and UntrustedCertificate carries its host, port and fingerprint
        // along with its text.
        if (pinned)
            throw ChangedCertificate(
                QStringLiteral("The server's certificate has changed since it was confirmed: "
                               "%1:%2 showed %3 when it was confirmed, and now shows %4. Nothing "
                               "was sent or read. If the server was given a new certificate, "
                               "remove the line of %1 %2 from %5 and confirm the new one.")
                    .arg(host)
                    .arg(port)
                    .arg(*pinned, fingerprint, PinnedCertificates::filePath()));
        throw UntrustedCertificate(
            QStringLiteral("The certificate of %1:%2 is not trusted by this computer (%3), and it "
                           "was not confirmed for this server. Its SHA-256 fingerprint is %4: "
                           "confirm it only if it is the one your server shows.")
                .arg(host)
                .arg(port)
                .arg(sslProblems, fingerprint),
            host, port, fingerprint);
    }
    if (tooLong)
        throw TargetError(QStringLiteral("the answer is longer than any this program reads "
                                         "(%1 bytes); it was not read.")
                              .arg(mostBytes));
    if (timedOut)
        throw TargetError(QStringLiteral("the server did not answer within %1 seconds.")
                              .arg(m_timing.requestTimeoutMs / 1000.0));
    const QNetworkReply::NetworkError error = reply->error();
    Answer answer;
    // Status 0 means no HTTP answer came at all.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Errors below 200 are the connection's, whatever status came before.
    if (answer.status == 0 || (error != QNetworkReply::NoError && error < 200))
        throw TargetError(connectionProblemOf(*reply));
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    answer.retryAfter = reply->rawHeader("Retry-After");
    answer.body = reply->readAll();
    // For a redirect the body is replaced by the Location header, which fail() shows as the place
    // to use.
    if (answer.status >= 300 && answer.status < 400)
        answer.body = reply->rawHeader("Location");
    bool hasLength = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&hasLength);
    // Applies only to answers below 300: a body whose size differs from its declared
    // Content-Length is refused. Example: Content-Length 1000 with 600 bytes read gives "ended
    // after 600 of 1000 bytes".
    if (hasLength && answer.body.size() != length && answer.status < 300)
        throw TargetError(QStringLiteral("the connection ended after %1 of %2 bytes.")
                              .arg(answer.body.size())
                              .arg(length));
    return answer;
}

std::vector<SyncTarget::File> WebDavTarget::list(const QString& folder)
{
    const QUrl url = urlOf(folder, true);
    // Depth 1 lists the folder and its direct children.
    const Answer answer = send(Action::List, url, "PROPFIND", kPropfindBody, "1");
    std::vector<File> files;
    // A 404 means the folder is not there yet, which lists as empty.
    if (answer.status == 404)
        return files;
    if (answer.status != 207)
        fail(Action::List, url, answer);
    const std::optional<std::vector<Listed>> responses = parseMultistatus(answer.body);
    if (!responses)
        throw TargetError(describe(Action::List, url)
                          + QStringLiteral(": the server's answer is not a WebDAV listing."));
    // Each href is resolved against the folder's URL, because an href may be a path or a full
    // address. Example: folder "/dav/x/" and href "/dav/x/abc/" give the name "abc". The folder's
    // own entry gives an empty name and is skipped, as are deeper paths and responses not found.
    const QString folderPath = url.path(QUrl::FullyDecoded);
    for (const Listed& response : *responses) {
        QString path = url.resolved(QUrl(response.href)).path(QUrl::FullyDecoded);
        if (!response.found || !path.startsWith(folderPath))
            continue;
        QString name = path.mid(folderPath.size());
        if (name.endsWith(u'/'))
            name.chop(1);
        if (name.isEmpty() || name.contains(u'/') || isLeftover(name))
            continue;
        // A folder's size is listed as 0.
        files.push_back({name, response.isFolder ? 0 : response.size, response.isFolder});
    }
    // The list comes out sorted by name, whatever order the server answered in.
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.name < b.name; });
    return files;
}

QByteArray WebDavTarget::read(const QString& path)
{
    const QUrl url = urlOf(path, false);
    Answer answer = send(Action::Read, url, "GET");
    // Only 200 is accepted; a 404 reaches fail() as "not on the server".
    if (answer.status != 200)
        fail(Action::Read, url, answer);
    return std::move(answer.body);
}

bool WebDavTarget::exists(const QString& path)
{
    const QUrl url = urlOf(path, false);
    // Depth 0 asks about the path alone. A 207 means it is there, a 404 that it is not, and
    // anything else fails.
    const Answer answer = send(Action::Check, url, "PROPFIND", kPropfindBody, "0");
    if (answer.status == 404)
        return false;
    if (answer.status != 207)
        fail(Action::Check, url, answer);
    return true;
}

void WebDavTarget::makeFoldersAbove(const QString& path)
{
    // From the base folder down: the base too may be missing on a new server.
    const QStringList parts = path.split(u'/');
    // Example: for "a/b/f" the MKCOL calls go to the base, "a/" and "a/b/", and never to "f".
    // Depth 0 gives the empty path, which is the base.
    for (qsizetype depth = 0; depth < parts.size(); ++depth) {
        const QUrl url = urlOf(parts.first(depth).join(u'/'), true);
        const Answer answer = send(Action::MakeFolder, url, "MKCOL");
        // 405: the folder exists already.
        if (answer.status != 201 && answer.status != 200 && answer.status != 405)
            fail(Action::MakeFolder, url, answer);
    }
}

void WebDavTarget::writeNew(const QString& path, const QByteArray& bytes)
{
    const QUrl url = urlOf(path, false);
    // Checked first: some servers (rclone) replace a file whatever
    // If-None-Match says. Only this device writes under its folder, so no
    // other writer comes between the check and the write.
    if (exists(path))
        throw TargetError(QStringLiteral("%1 exists already; it was left as it is.")
                              .arg(url.toDisplayString(QUrl::RemoveUserInfo)));
    Answer answer = send(Action::Write, url, "PUT", bytes);
    // A missing folder above: Apache answers 409, rclone 404.
    if (answer.status == 409 || answer.status == 404) {
        // There is one retry only, after the folders are made; a second failure goes to fail().
        makeFoldersAbove(path);
        answer = send(Action::Write, url, "PUT", bytes);
    }
    // 201, 204 and 200 all count as written.
    if (answer.status != 201 && answer.status != 204 && answer.status != 200)
        fail(Action::Write, url, answer);
}

void WebDavTarget::remove(const QString& path)
{
    const QUrl url = urlOf(path, false);
    const Answer answer = send(Action::Remove, url, "DELETE");
    // A 404 counts as removed, so removing a path that is already gone succeeds.
    if (answer.status != 200 && answer.status != 204 && answer.status != 404)
        fail(Action::Remove, url, answer);
}
