/*
 * Keeps the certificate fingerprints the user confirmed, in one text file with a line "host port
 * fingerprint" for each. Every lookup reads the whole file again. pin rewrites it whole: it drops
 * every line with the same host and port and appends the new one, so after a pin that host and
 * port have exactly one line.
 */
#include "net/webdav/pinnedcertificates.h"

#include "core/common/privatefiles.h"
#include "core/sync/synctarget.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QStringList>

namespace {

QStringList linesOfFile()
{
    QFile file(PinnedCertificates::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file reads as no lines, so nothing is pinned. Blank lines are
    // skipped.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString keyOf(const QString& host, int port)
{
    // The host is lowercased. The trailing space keeps a key for port 443 from matching a line for
    // port 4433.
    return host.toLower() + u' ' + QString::number(port) + u' ';
}

// The whole file or the old one, whenever it stops.
void writeFile(const QByteArray& bytes)
{
    const QString path = PinnedCertificates::filePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateFiles::makeFolder(folder))
        throw TargetError(QStringLiteral("Cannot make the folder %1.").arg(folder));
    if (!PrivateFiles::replaceWith(path, bytes))
        throw TargetError(
            QStringLiteral("Cannot write the confirmed certificate to %1.").arg(path));
}

} // namespace

namespace PinnedCertificates {

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/quillvane/certificates";
}

QString fingerprintOf(const QSslCertificate& certificate)
{
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    // A SHA-256 digest is 32 bytes, so its 64 hex characters become 32 pairs.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(u':');
}

std::optional<QString> pinnedFor(const QString& host, int port)
{
    const QString key = keyOf(host, port);
    for (const QString& line : linesOfFile())
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    return std::nullopt;
}

void pin(const QString& host, int port, const QString& fingerprint)
{
    const QString key = keyOf(host, port);
    QByteArray bytes;
    // Lines of other hosts and ports keep their order, and the new line goes last.
    for (const QString& line : linesOfFile())
        if (!line.startsWith(key))
            bytes += line.toUtf8() + '\n';
    bytes += (key + fingerprint).toUtf8() + '\n';
    writeFile(bytes);
}

} // namespace PinnedCertificates
