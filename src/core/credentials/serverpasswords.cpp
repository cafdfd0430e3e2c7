/*
 * Keeps sync server passwords in the keyring under a name built from the location's origin,
 * converting between QString and UTF-8 secret bytes.
 */
#include "core/credentials/serverpasswords.h"

#include "core/credentials/keyring.h"

#include <sodium.h>

#include <cstring>

namespace ServerPasswords {

QString keyringNameOf(const QUrl& location)
{
    QUrl origin;
    origin.setScheme(location.scheme().toLower());
    origin.setUserName(location.userName());
    origin.setHost(location.host());
    origin.setPort(location.port());
    return u"server password " + origin.toString(QUrl::FullyEncoded);
}

std::optional<QString> read(Keyring& keyring, const QUrl& location)
{
    const std::optional<JournalCrypto::SecretBytes> kept = keyring.read(keyringNameOf(location));
    if (!kept)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(kept->data()), qsizetype(kept->size()));
}

bool store(Keyring& keyring, const QUrl& location, const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    JournalCrypto::SecretBytes secret(std::size_t(utf8.size()));
    if (!utf8.isEmpty())
        std::memcpy(secret.data(), utf8.constData(), secret.size());
    // The UTF-8 copy is unshared, so data() wipes the buffer itself rather than a detached copy.
    sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    return keyring.write(keyringNameOf(location), secret);
}

void forget(Keyring& keyring, const QUrl& location)
{
    // The result is ignored: a password that stays kept is not reported.
    keyring.remove(keyringNameOf(location));
}

QString notKeptNotice()
{
    return QStringLiteral("No system keyring is running: the server password is not kept, and is "
                          "asked for at each start.");
}

} // namespace ServerPasswords
