/*
 * Derives a vault's id and pairing code from its 32-byte key, and moves that key between the
 * system keyring and a private file. saveKey prefers the keyring and deletes the file once the
 * keyring holds the key. loadKey reads the keyring first, then the file. It checks that the key's
 * derived id equals the requested vault, and moves a key found in the file into the keyring when
 * it can. That id check turns a wrong or corrupt key into a SyncError instead of a silently wrong
 * vault. forgetKey clears both places.
 */
#include "core/sync/syncvault.h"

#include "core/common/privatefiles.h"
#include "core/credentials/keyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <unistd.h>

namespace SyncVault {

SyncId idOf(const JournalCrypto::SecretBytes& key)
{
    // readKeyFile and loadKey compare this id with the requested vault to tell the right key from
    // one of another vault.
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

namespace {

QString keyringNameOf(const SyncId& vault)
{
    return u"sync vault key " + vault.hex();
}

SyncError damagedKey(const QString& where)
{
    return SyncError(QStringLiteral("The vault key in %1 is damaged. Join the vault again with "
                                    "its pairing code, shown by \"quillvane-db sync code\" on "
                                    "another computer.")
                         .arg(where));
}

void writeKeyFile(const JournalCrypto::SecretBytes& key)
{
    const QString path = keyFilePath(idOf(key));
    if (!PrivateFiles::makeFolder(QFileInfo(path).absolutePath()))
        throw SyncError(
            QStringLiteral("Cannot make the folder %1.").arg(QFileInfo(path).absolutePath()));
    if (!PrivateFiles::replaceWith(
            path, QByteArrayView(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()))))
        throw SyncError(QStringLiteral("Cannot write the vault key to %1.").arg(path));
}

std::optional<JournalCrypto::SecretBytes> readKeyFile(const SyncId& vault)
{
    QFile file(keyFilePath(vault));
    if (!file.exists())
        return std::nullopt;
    JournalCrypto::SecretBytes key(KeyBytes);
    // A file that cannot be opened or fully read, or whose length is anything but exactly 32
    // bytes, counts as damaged, not as missing.
    const bool read = file.open(QIODevice::ReadOnly) && file.size() == qint64(KeyBytes)
        && file.read(reinterpret_cast<char*>(key.data()), qint64(KeyBytes)) == qint64(KeyBytes);
    // Bytes that derive a different id are refused, such as a key file sitting under another
    // vault's name.
    if (!read || !(idOf(key) == vault))
        throw damagedKey(file.fileName());
    return key;
}

QString keptInKeyring()
{
    return QStringLiteral("The vault key is kept in the system keyring.");
}

} // namespace

QString saveKey(const JournalCrypto::SecretBytes& key)
{
    const SyncId vault = idOf(key);
    Keyring keyring;
    if (keyring.write(keyringNameOf(vault), key)) {
        // Drops a file left by an earlier save that found no keyring, so the key does not stay in
        // both places.
        QFile::remove(keyFilePath(vault));
        return keptInKeyring();
    }
    writeKeyFile(key);
    return QStringLiteral(
               "No system keyring is running: the vault key is kept in %1, readable only by you.")
        .arg(keyFilePath(vault));
}

std::optional<JournalCrypto::SecretBytes> loadKey(const SyncId& vault, QString* moved)
{
    Keyring keyring;
    if (std::optional<JournalCrypto::SecretBytes> kept = keyring.read(keyringNameOf(vault))) {
        // A keyring entry of the wrong length, or one for another vault, throws instead of falling
        // back to the file.
        if (kept->size() != KeyBytes || !(idOf(*kept) == vault))
            throw damagedKey(QStringLiteral("the system keyring"));
        // Left by a save whose keyring answered only after its wait.
        QFile::remove(keyFilePath(vault));
        return kept;
    }
    std::optional<JournalCrypto::SecretBytes> key = readKeyFile(vault);
    // The key moves only when the keyring accepts it; otherwise the file stays and moved is left
    // untouched.
    if (key && keyring.write(keyringNameOf(vault), *key)) {
        QFile::remove(keyFilePath(vault));
        if (moved)
            *moved = QStringLiteral("The vault key was moved from %1 into the system keyring.")
                         .arg(keyFilePath(vault));
    }
    return key;
}

void forgetKey(const SyncId& vault)
{
    Keyring().remove(keyringNameOf(vault));
    QFile::remove(keyFilePath(vault));
}

} // namespace SyncVault
