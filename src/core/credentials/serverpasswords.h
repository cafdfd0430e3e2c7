#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class Keyring;

// The password of a sync server (a WebDAV location), kept only in the system
// keyring. With no keyring it is kept nowhere: reading finds none, storing
// keeps nothing and says so, and the caller asks for it at each start.
namespace ServerPasswords {

// Its name in the keyring: the location's scheme, user name, host and port.
// The path, query and fragment stay out (a share link may hold a token in
// them), and so does a password written into the address; names in a keyring
// are stored unencrypted.
QString keyringNameOf(const QUrl& location);

std::optional<QString> read(Keyring& keyring, const QUrl& location);
// Whether the keyring now keeps it; when not, notKeptNotice() says so.
bool store(Keyring& keyring, const QUrl& location, const QString& password);
void forget(Keyring& keyring, const QUrl& location);

QString notKeptNotice();

} // namespace ServerPasswords
