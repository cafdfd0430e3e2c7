#include "core/sync/syncvault.h"

#include "core/common/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <unistd.h>

namespace SyncVault {

SyncId idOf(const JournalCrypto::SecretBytes& key)
{
    return SyncId::derived(
        "quillvane vault id",
        QByteArrayView(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())));
}

QString pairingCodeOf(const JournalCrypto::SecretBytes& key)
{
    return JournalCrypto::groupedCodeOf(key);
}

std::optional<JournalCrypto::SecretBytes> keyOfPairingCode(const QString& typed)
{
    return JournalCrypto::keyOfGroupedCode(typed, KeyBytes);
}

QString keyFilePath(const SyncId& vault)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + u"/quillvane/vaults/" + vault.hex() + u".key";
}

void saveKey(const JournalCrypto::SecretBytes& key)
{
    const QString path = keyFilePath(idOf(key));
    if (!PrivateFiles::makeFolder(QFileInfo(path).absolutePath()))
        throw SyncError(
            QStringLiteral("Cannot make the folder %1.").arg(QFileInfo(path).absolutePath()));
    if (!PrivateFiles::replaceWith(
            path, QByteArrayView(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()))))
        throw SyncError(QStringLiteral("Cannot write the vault key to %1.").arg(path));
}

std::optional<JournalCrypto::SecretBytes> loadKey(const SyncId& vault)
{
    QFile file(keyFilePath(vault));
    if (!file.exists())
        return std::nullopt;
    JournalCrypto::SecretBytes key(KeyBytes);
    const bool read = file.open(QIODevice::ReadOnly) && file.size() == qint64(KeyBytes)
        && file.read(reinterpret_cast<char*>(key.data()), qint64(KeyBytes)) == qint64(KeyBytes);
    if (!read || !(idOf(key) == vault))
        throw SyncError(
            QStringLiteral("The vault key in %1 is damaged. Join the vault again with its "
                           "pairing code, shown by \"quillvane-db sync code\" on another "
                           "computer.")
                .arg(file.fileName()));
    return key;
}

void forgetKey(const SyncId& vault)
{
    QFile::remove(keyFilePath(vault));
}

} // namespace SyncVault
