// The WebDAV target against a small fake server inside the test, which fails
// on purpose: a connection dropped mid-upload, busy answers, a body cut short,
// silence.
#include "core/sync/syncprofiles.h"
#include "errortext.h"
#include "net/webdav/webdavtarget.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// Enough of WebDAV for sync: PROPFIND (Depth 0 and 1), PUT, MKCOL, GET, DELETE.
// Served from the test's thread, while the target waits in its event loop.
class FakeDav : public QObject {
public:
    // A fixed answer with a status and raw header lines and no body; it is served ahead of all
    // other logic, whatever the request.
    struct Canned {
        int status;
        QByteArray headers; // "Name: value\r\n" lines
    };

    // Keyed by the full request path, such as "/dav/v/1.qvp", holding the body bytes a PUT sent.
    std::map<QByteArray, QByteArray> files; // by request path
    std::deque<Canned> canned; // answered first, one per request
    bool dropPuts = false; // every PUT's connection closed once part of its body came
    bool cutBodies = false; // GET bodies end at half their Content-Length
    bool silent = false; // nothing answered
    bool lieAboutPacks = false; // a PUT of a pack answered 201, and nothing stored
    QByteArray unreadable; // a GET of a path ending so answered 404, though listed
    bool endless = false; // every GET answered with bytes that never end
    std::set<QByteArray> folders; // made by MKCOL
    // Counts every request parsed in full, including those given canned answers or none at all.
    int requests = 0;

    FakeDav()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Parented to the server object so open sockets go with it; deleteLater on
                // disconnect frees them earlier.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // The system picks a free local port; url reads it back.
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url() const
    {
        // The URL carries a user name; the error texts the tests expect show the URL without it.
        return QUrl(u"http://quill@127.0.0.1:%1/dav/"_s.arg(m_server.serverPort()));
    }

private:
    // Buffers each socket's bytes, since a request may arrive in pieces and several may arrive in
    // one read. Each loop pass takes one whole request off the front (a head ending in a blank
    // line, then Content-Length bytes of body), answers it, and looks for the next.
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting on \n alone leaves a \r at the end of each line; trimmed removes it
            // wherever a line is compared.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            qsizetype length = 0;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The body bytes received so far: everything after the head and its 4-byte blank line.
            const qsizetype have = buffer.size() - end - 4;
            // The drop happens as soon as any body byte has come, before the body is whole, so
            // nothing of that PUT is stored; its buffer is discarded too.
            if (requestLine.first() == "PUT" && dropPuts && have > 0) {
                m_buffers.erase(socket);
                socket->abort();
                return;
            }
            // Waits for more reads until the whole body is in the buffer.
            if (have < length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            ++requests;
            // A silent server still reads and counts, but never writes, so the client waits until
            // its own timeout.
            if (silent)
                return;
            // Depth 1 asks for a folder and its children; any other depth lists the path alone.
            const bool deep = std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) {
                return line.trimmed().toLower() == "depth: 1";
            });
            answer(socket, requestLine.value(0), requestLine.value(1), body, deep);
        }
    }

    void answer(QTcpSocket* socket, const QByteArray& verb, const QByteArray& path,
                const QByteArray& body, bool deep)
    {
        // One canned answer per request, whatever the verb. With n busy answers queued, the first
        // n tries fail and the next one reaches the files.
        if (!canned.empty()) {
            const Canned next = canned.front();
            canned.pop_front();
            reply(socket, next.status, next.headers, {});
        } else if (verb == "PROPFIND") {
            const QByteArray listing = listingOf(path, deep);
            if (!listing.isEmpty())
                reply(socket, 207, "Content-Type: application/xml\r\n",
                      "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + listing
                          + "</d:multistatus>");
            else
                reply(socket, 404, {}, {});
        } else if (verb == "PUT" && lieAboutPacks && path.endsWith(".qvp")) {
            // Answered as stored for any path ending .qvp, while files stays unchanged.
            reply(socket, 201, {}, {});
        } else if (verb == "GET" && endless) {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // Tops the socket's write queue up to 256 KiB in 64 KiB blocks each time bytes go out.
            // No Content-Length is sent and Connection is close, so the body would end only when
            // the connection did, which never happens.
            const auto more = [socket] {
                while (socket->bytesToWrite() < (256 << 10))
                    socket->write(QByteArray(64 << 10, 'z'));
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        } else if (verb == "GET" && !unreadable.isEmpty() && path.endsWith(unreadable)) {
            reply(socket, 404, {}, {});
        } else if (verb == "DELETE") {
            // erase returns how many were removed: 1 gives 204, 0 gives 404.
            reply(socket, files.erase(path) ? 204 : 404, {}, {});
        } else if (verb == "PUT") {
            files[path] = body;
            reply(socket, 201, {}, {});
        } else if (verb == "MKCOL") {
            // Stored with a trailing slash so listingOf finds it by the folder path.
            folders.insert(path.endsWith('/') ? path : path + '/');
            reply(socket, 201, {}, {});
        } else if (verb == "GET" && files.contains(path)) {
            const QByteArray& bytes = files[path];
            if (!cutBodies) {
                reply(socket, 200, {}, bytes);
                return;
            }
            // Content-Length promises the full size, but only the first half is sent before the
            // close; a 65536-byte file sends 32768.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bytes.size())
                          + "\r\n\r\n" + bytes.left(bytes.size() / 2));
            socket->flush();
            socket->disconnectFromHost();
        } else {
            reply(socket, 404, {}, {});
        }
    }

    // A file's response; a folder's with the files and folders in it when
    // `deep`; empty when there is nothing at the path.
    QByteArray listingOf(const QByteArray& path, bool deep) const
    {
        // A size below 0 marks a collection; any other size makes a file entry with
        // getcontentlength.
        const auto response = [](const QByteArray& href, qint64 size) -> QByteArray {
            const QByteArray kind = size < 0
                ? QByteArray("<d:resourcetype><d:collection/></d:resourcetype>")
                : QByteArray("<d:resourcetype/><d:getcontentlength>" + QByteArray::number(size)
                             + "</d:getcontentlength>");
            return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + kind
                + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        };
        // A path naming a stored file lists only that file, at either depth.
        if (files.contains(path))
            return response(path, files.at(path).size());
        const QByteArray folder = path.endsWith('/') ? path : path + '/';
        std::set<QByteArray> inside;
        QByteArray listing;
        for (const auto& [name, bytes] : files) {
            if (!name.startsWith(folder))
                continue;
            // A file directly in the folder has no further slash. A deeper file is reported as its
            // first subfolder with a trailing slash: folder "/dav/v/" and file "/dav/v/d/1.qvp"
            // give "/dav/v/d/".
            const qsizetype slash = name.indexOf('/', folder.size());
            if (slash < 0)
                listing += response(name, bytes.size());
            else
                inside.insert(name.left(slash + 1));
        }
        // A folder made by MKCOL counts only as a direct child: its first slash after the prefix
        // must be its last character.
        for (const QByteArray& made : folders)
            if (made.startsWith(folder) && made != folder
                && made.indexOf('/', folder.size()) == made.size() - 1)
                inside.insert(made);
        // With no files, no subfolders and no MKCOL for the folder itself, nothing exists there;
        // the empty result makes PROPFIND answer 404.
        if (listing.isEmpty() && inside.empty() && !folders.contains(folder))
            return {};
        for (const QByteArray& name : inside)
            listing += response(name, -1);
        // The folder's own entry comes first; its children follow only at depth 1.
        return response(folder, -1) + (deep ? listing : QByteArray());
    }

    static void reply(QTcpSocket* socket, int status, const QByteArray& headers,
                      const QByteArray& body)
    {
        // Content-Length is always sent, 0 when there is no body, so the client knows where each
        // answer ends on a connection kept open.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Fake\r\n" + headers
                      + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_buffers;
};

// The tests below show the first value as the wait for an answer in ms (300 shows as 0.3 seconds),
// the second as the number of tries (4), and the third as the first pause in ms, doubling after
// each try (100, 200, 400).
const WebDavTarget::Timing kQuick{2000, 4, 100, 3000};

// What reading an endless answer may add to the process's peak: the largest
// pack and the network's buffers; under AddressSanitizer also the freed
// buffers it holds back to catch their use.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kMostGrowth = qint64(200) << 20;
#else
// 64 MiB above the peak measured before the read.
constexpr qint64 kMostGrowth = qint64(64) << 20;
#endif

// The process's peak resident memory so far.
qint64 peakMemoryBytes()
{
    // Where this file cannot be opened, the result is 0, so both measurements are 0 and the growth
    // check passes.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}
const QString kDay = u"2026-03-01"_s;

} // namespace

class TestWebDavFaults : public QObject {
    Q_OBJECT

private slots:
    void aDroppedUploadFailsAndTheSameBytesGoLater()
    {
        FakeDav server;
        WebDavTarget target(server.url(), u"pw"_s, kQuick);
        // Any PUT is dropped once part of its body arrives, so the first write fails and stores
        // nothing.
        const QByteArray pack(256 * 1024, 'p');
        server.dropPuts = true;
        // The text shows the URL without the user name; only the port varies.
        const QString dropped = targetErrorOf([&] { target.writeNew(u"v/d/1.qvp"_s, pack); });
        QCOMPARE(dropped,
                 u"Cannot write http://127.0.0.1:%1/dav/v/d/1.qvp: the connection was closed "
                 u"before the answer was complete."_s.arg(server.url().port()));
        // The failed try left nothing behind; the retry with dropPuts off stores exactly the same
        // bytes.
        QVERIFY(!server.files.contains("/dav/v/d/1.qvp"));
        server.dropPuts = false;
        target.writeNew(u"v/d/1.qvp"_s, pack);
        QCOMPARE(server.files["/dav/v/d/1.qvp"], pack);
    }

    void busyAnswersAreWaitedOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter"); // "+2s": an HTTP date two seconds ahead
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("leastMs"); // the pauses it must have waited
        QTest::addColumn<QString>("error");
        // 503 or 423 with no Retry-After wait 100 ms, then 200 ms, and the third request succeeds.
        // A Retry-After of 1 s, or a date 2 s ahead, waits at least 1 s. Busy on every try gives
        // up after 4 tries, having waited 100 + 200 + 400 ms.
        QTest::newRow("503 twice") << 503 << QByteArray() << 2 << 100 + 200 << QString();
        QTest::newRow("423 twice") << 423 << QByteArray() << 2 << 100 + 200 << QString();
        QTest::newRow("429 with Retry-After") << 429 << QByteArray("1") << 1 << 1000 << QString();
        QTest::newRow("503 with Retry-After as a date")
            << 503 << QByteArray("+2s") << 1 << 1000 << QString();
        QTest::newRow("503 throughout")
            << 503 << QByteArray() << 4 << 100 + 200 + 400
            << u"Cannot read %1v/1.qvp: the server was busy (503 Fake) and still was after 4 "
               u"tries. Sync tries again later."_s;
    }

    void busyAnswersAreWaitedOut()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, times);
        QFETCH(int, leastMs);
        QFETCH(QString, error);
        // Builds a real HTTP date two seconds ahead in the C locale. The format drops
        // milliseconds, so the wait may be just over one second, which is why that row asks for
        // only 1000 ms.
        if (retryAfter == "+2s")
            retryAfter = QLocale::c()
                             .toString(QDateTime::currentDateTimeUtc().addSecs(2),
                                       u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s)
                             .toLatin1();
        FakeDav server;
        server.files["/dav/v/1.qvp"] = "pack";
        for (int i = 0; i < times; ++i)
            server.canned.push_back(
                {status,
                 retryAfter.isEmpty() ? QByteArray() : "Retry-After: " + retryAfter + "\r\n"});
        WebDavTarget target(server.url(), u"pw"_s, kQuick);
        QElapsedTimer clock;
        clock.start();
        if (error.isEmpty()) {
            QCOMPARE(target.read(u"v/1.qvp"_s), QByteArray("pack"));
        } else {
            QUrl shown = server.url();
            shown.setUserName(QString());
            QCOMPARE(targetErrorOf([&] { target.read(u"v/1.qvp"_s); }),
                     error.arg(shown.toString()));
        }
        QVERIFY2(clock.elapsed() >= leastMs, qPrintable(QString::number(clock.elapsed())));
        // On success there is one request more than the canned answers, the one that reaches the
        // file; on failure, every try was busy.
        QCOMPARE(server.requests, error.isEmpty() ? times + 1 : times);
    }

    // A server that answers that it stored a pack and did not, or lists a
    // pack it does not give: no pack is lost, and only its computer waits.
    void aLyingServerLosesNoPack()
    {
        FakeDav server;
        QTemporaryDir dir;
        WebDavTarget target(server.url(), u"pw"_s, kQuick);
        SyncProfile desk(dir.filePath(u"desk"_s));
        SyncProfile laptop(dir.filePath(u"laptop"_s));
        SyncProfile phone(dir.filePath(u"phone"_s));
        const QString location = server.url().toString();
        // setUp returns the key that the other two profiles join with; all three use the same
        // location on the target.
        const JournalCrypto::SecretBytes key = SyncEngine::setUp(desk.path(), location);
        SyncEngine::join(laptop.path(), location, key);
        SyncEngine::join(phone.path(), location, key);
        // The desk's folder on the target, named by its vault and device ids in hex, holding its
        // numbered packs.
        const QString folder =
            u"quillvane/%1/%2/"_s.arg(SyncEngine::settingsOf(desk.path())->vault.hex(),
                                      SyncEngine::settingsOf(desk.path())->device.hex());
        desk.addJournal(u"Diary"_s);
        desk.add(u"Diary"_s, kDay, u"10:00:00"_s, u"kept"_s);

        // The pack's PUT is acknowledged but not kept. The engine sees that the listing lacks it,
        // counts nothing as sent, and keeps the entry to send on the next sync.
        server.lieAboutPacks = true;
        const SyncEngine::Outcome lied = desk.sync(target, key);
        QCOMPARE(lied.sent, 0);
        QCOMPARE(lied.problems,
                 QStringList{u"The target answered that it stored "_s + folder
                             + u"1.qvp, but does not list it with its size: it stays in this "
                               u"file and is sent again."_s});
        server.lieAboutPacks = false;
        QCOMPARE(desk.sync(target, key).problems, QStringList());
        QCOMPARE(laptop.sync(target, key).problems, QStringList());
        QCOMPARE(textsOf(laptop.content()), QStringList{u"kept"_s});

        desk.add(u"Diary"_s, kDay, u"11:00:00"_s, u"second"_s);
        QCOMPARE(desk.sync(target, key).problems, QStringList());
        quint64 last = 0;
        // chopped(1) drops the trailing slash. The highest pack number found is the desk's newest
        // pack, the one holding "second".
        for (const SyncTarget::File& file : target.list(folder.chopped(1)))
            last = std::max(last, SyncTarget::packSequenceOf(file.name).value_or(0));
        phone.addJournal(u"Garden"_s);
        phone.add(u"Garden"_s, kDay, u"12:00:00"_s, u"from the phone"_s);
        QCOMPARE(phone.sync(target, key).problems, QStringList());
        // Only that newest desk pack becomes unreadable, while it stays listed. The laptop still
        // takes the phone's entry but holds back that pack and any later desk packs.
        server.unreadable = (folder + QString::number(last) + u".qvp"_s).toUtf8();
        const SyncEngine::Outcome held = laptop.sync(target, key);
        QCOMPARE(held.problems.size(), 1);
        const QString unreadable = u"The pack %1%2.qvp could not be read ("_s.arg(folder).arg(last);
        QVERIFY2(held.problems.front().startsWith(unreadable), qPrintable(held.problems.front()));
        QVERIFY(held.problems.front().endsWith(
            u"). It and the later packs of that computer wait for the next sync."_s));
        QCOMPARE(textsOf(laptop.content()), (QStringList{u"kept"_s, u"from the phone"_s}));
        server.unreadable.clear();
        // Once the pack can be read again, the held entry arrives with no problem reported.
        QCOMPARE(laptop.sync(target, key).problems, QStringList());
        QCOMPARE(textsOf(laptop.content()),
                 (QStringList{u"kept"_s, u"second"_s, u"from the phone"_s}));
    }

    void aBodyCutShortIsNeverReturned()
    {
        FakeDav server;
        // A 64 KiB file of which the fake sends 32 KiB before closing; read must fail rather than
        // return the half.
        server.files["/dav/v/1.qvp"] = QByteArray(64 * 1024, 'x');
        server.cutBodies = true;
        WebDavTarget target(server.url(), u"pw"_s, kQuick);
        QCOMPARE(targetErrorOf([&] { target.read(u"v/1.qvp"_s); }),
                 u"Cannot read http://127.0.0.1:%1/dav/v/1.qvp: the connection was closed before "
                 u"the answer was complete."_s.arg(server.url().port()));
    }

    // A server that answers without end is cut off at the largest pack: the
    // process never holds much more.
    void anEndlessAnswerIsCutOff()
    {
        FakeDav server;
        server.endless = true;
        WebDavTarget target(server.url(), u"pw"_s, kQuick);
        // The peak before reading. The endless answer must be refused at 16777216 bytes without
        // the peak rising by kMostGrowth or more.
        const qint64 before = peakMemoryBytes();
        QCOMPARE(
            targetErrorOf([&] { target.read(u"v/1.qvp"_s); }),
            u"Cannot read http://127.0.0.1:%1/dav/v/1.qvp: the answer is longer than any "
            u"this program reads (16777216 bytes); it was not read."_s.arg(server.url().port()));
        // A peak can only grow, so the difference bounds the most memory held during the read.
        QVERIFY2(peakMemoryBytes() - before < kMostGrowth,
                 qPrintable(QString::number(peakMemoryBytes() - before)));
    }

    void aSilentServerTimesOut()
    {
        FakeDav server;
        server.silent = true;
        // The first Timing value is 300 ms here, so the error reports 0.3 seconds.
        WebDavTarget target(server.url(), u"pw"_s, {300, 4, 100, 3000});
        QCOMPARE(targetErrorOf([&] { target.list(u"v"_s); }),
                 u"Cannot list http://127.0.0.1:%1/dav/v/: the server did not answer within 0.3 "
                 u"seconds."_s.arg(server.url().port()));
    }
};

QTEST_GUILESS_MAIN(TestWebDavFaults)
#include "test_webdavfaults.moc"
