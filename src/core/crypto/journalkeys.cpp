#include "core/crypto/cryptoblobs.h"
#include "core/crypto/journalcrypto.h"

#include <sodium.h>

namespace JournalCrypto {

namespace {

using Blobs::Magic;

static_assert(PublicKeyBytes == crypto_box_PUBLICKEYBYTES);
static_assert(SecretKeyBytes == crypto_box_SECRETKEYBYTES);

// Key derivation ids of the password wrap.
constexpr quint8 Argon2id13 = 1;
// What a password wrap may ask for. The upper limits keep a hostile file from
// taking all memory or hours of work; the strongest preset of the library
// (4 passes over 1 GiB) stays inside them.
constexpr quint32 MaxOpsLimit = 16;
constexpr quint64 MaxMemLimit = quint64(1) << 30;

struct PasswordCost {
    quint32 opsLimit = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    quint64 memLimit = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
};

bool isAcceptable(const PasswordCost& cost)
{
    return cost.opsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN && cost.opsLimit <= MaxOpsLimit
        && cost.memLimit >= crypto_pwhash_argon2id_MEMLIMIT_MIN && cost.memLimit <= MaxMemLimit;
}

SecretBytes passwordKey(const QString& password, QByteArrayView salt, const PasswordCost& cost)
{
    QByteArray utf8 = password.toUtf8();
    SecretBytes key(DataKeyBytes);
    const int rc = crypto_pwhash(key.data(), key.size(), utf8.constData(),
                                 static_cast<unsigned long long>(utf8.size()),
                                 reinterpret_cast<const unsigned char*>(salt.data()), cost.opsLimit,
                                 size_t(cost.memLimit), crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (rc != 0)
        throw CryptoError(QStringLiteral("Not enough memory to protect the password."));
    return key;
}

QByteArray randomBytes(qsizetype count)
{
    Blobs::requireSodium();
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(count));
    return bytes;
}

} // namespace

QByteArray wrapWithPassword(const SecretBytes& dataKey, const QString& newPassword)
{
    // Half of a surrogate pair would reach the hash as a replacement character.
    if (!QStringView(newPassword).isValidUtf16())
        throw CryptoError(QStringLiteral("The password contains a broken character."));
    Blobs::requireKeySize(dataKey.size());
    const PasswordCost cost;
    Blobs::BlobWriter blob(Magic::PasswordWrap);
    blob.addByte(Argon2id13);
    blob.addU32(cost.opsLimit);
    blob.addU64(cost.memLimit);
    const QByteArray salt = randomBytes(crypto_pwhash_SALTBYTES);
    blob.add(salt);
    blob.add(Blobs::encryptAead(passwordKey(newPassword, salt, cost), Blobs::viewOf(dataKey),
                                blob.bytes()));
    return blob.bytes();
}

std::optional<SecretBytes> unwrapWithPassword(const QByteArray& passwordWrap,
                                              const QString& password)
{
    Blobs::BlobReader blob(passwordWrap, Magic::PasswordWrap);
    if (blob.byte() != Argon2id13)
        Blobs::failUnknownFormat();
    PasswordCost cost;
    cost.opsLimit = blob.u32();
    cost.memLimit = blob.u64();
    if (!isAcceptable(cost))
        Blobs::failDamaged();
    const QByteArrayView salt = blob.take(crypto_pwhash_SALTBYTES);
    const QByteArrayView header = blob.readSoFar();
    const QByteArrayView sealed = blob.take(Blobs::AeadOverhead + DataKeyBytes);
    blob.requireEnd();

    // The work is done even for a password that can never match.
    const SecretBytes key = passwordKey(password, salt, cost);
    SecretBytes dataKey(DataKeyBytes);
    if (!Blobs::decryptAead(key, sealed, header, dataKey.data())
        || !QStringView(password).isValidUtf16())
        return std::nullopt;
    return dataKey;
}

SecretBytes unwrapSecretKey(const SecretBytes& dataKey, const QByteArray& secretKeyWrap)
{
    std::optional<SecretBytes> secretKey =
        Blobs::unwrapSecret(Magic::SecretKeyWrap, dataKey, secretKeyWrap, SecretKeyBytes);
    if (!secretKey)
        Blobs::failDamaged();
    return std::move(*secretKey);
}

NewKeys createKeys(const QString& password)
{
    SecretBytes dataKey = SecretBytes::random(DataKeyBytes);
    SecretBytes secretKey(SecretKeyBytes);
    QByteArray publicKey(PublicKeyBytes, Qt::Uninitialized);
    crypto_box_keypair(reinterpret_cast<unsigned char*>(publicKey.data()), secretKey.data());
    QString recoveryKey = newRecoveryKey();
    StoredKeys stored{wrapWithPassword(dataKey, password), publicKey,
                      Blobs::wrapSecret(Magic::SecretKeyWrap, dataKey, secretKey),
                      wrapWithRecoveryKey(dataKey, recoveryKey)};
    return {std::move(stored), std::move(dataKey), std::move(recoveryKey)};
}

} // namespace JournalCrypto
