#pragma once

#include <QString>

#include <optional>

class QSslCertificate;

// Certificates the user confirmed for servers the system does not trust (a
// NAS or a home server with a self-signed certificate), one per host and
// port, as ssh keeps known hosts: one line "host port fingerprint" each in
// ~/.config/quillvane/certificates (mode 0600, its folder 0700).
namespace PinnedCertificates {

// The file's path ($XDG_CONFIG_HOME/quillvane/certificates).
QString filePath();
// The SHA-256 fingerprint of a certificate: upper-case hex pairs joined by
// ':', as openssl x509 -fingerprint -sha256 shows it.
QString fingerprintOf(const QSslCertificate& certificate);
// The fingerprint confirmed for host:port; nothing when none was.
std::optional<QString> pinnedFor(const QString& host, int port);
// Keeps the fingerprint for host:port, in place of any before it. Throws
// TargetError when the file cannot be written.
void pin(const QString& host, int port, const QString& fingerprint);

} // namespace PinnedCertificates
