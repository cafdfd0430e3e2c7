/*
 * Creates, rotates, wraps and unwraps a journal's key sets, and encodes the stored blobs that hold
 * them. A key set (version, data key, X25519 pair) has its data key wrapped under an Argon2id
 * password key and under the recovery key, and its secret key wrapped under its data key. Older
 * sets go into a key history encrypted under the current data key as fixed 100-byte records. The
 * same records form handovers when boxed to another public key, or retired keys when left in the
 * clear, and retired sets are kept only where the secret key yields the public key.
 * keysWithHistory builds every stored blob of one set; encodedKeys and decodedKeys turn five of
 * them into one length-prefixed list.
 */
#include "core/crypto/cryptoblobs.h"
#include "core/crypto/journalcrypto.h"

#include <QtEndian>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace JournalCrypto {

namespace {

using Blobs::Magic;

// keyRecordsOf, keySetsOf and newKeySet copy these sizes, so they must be the sizes crypto_box
// uses.
static_assert(PublicKeyBytes == crypto_box_PUBLICKEYBYTES);
static_assert(SecretKeyBytes == crypto_box_SECRETKEYBYTES);

// Key derivation ids of the password wrap.
constexpr quint8 Argon2id13 = 1;
// What a password wrap may ask for. The upper limits keep a hostile file from
// taking much memory or time at each try: the program writes 2 passes over
// 64 MiB, and these leave four times that memory and passes to spare, about a
// second a try.
constexpr quint32 MaxOpsLimit = 8;
constexpr quint64 MaxMemLimit = quint64(256) << 20;

struct PasswordCost {
    // Every new wrap is written with these values; a wrap read back may carry any cost
    // isAcceptable allows.
    quint32 opsLimit = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    quint64 memLimit = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
};

bool isAcceptable(const PasswordCost& cost)
{
    // Checked before hashing, so an out-of-range cost in a damaged wrap fails without any Argon2id
    // run.
    return cost.opsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN && cost.opsLimit <= MaxOpsLimit
        && cost.memLimit >= crypto_pwhash_argon2id_MEMLIMIT_MIN && cost.memLimit <= MaxMemLimit;
}

SecretBytes passwordKey(const QString& password, QByteArrayView salt, const PasswordCost& cost)
{
    // The UTF-8 copy is wiped as soon as the hash has run, even when the hash failed.
    QByteArray utf8 = password.toUtf8();
    SecretBytes key(DataKeyBytes);
    const int rc = crypto_pwhash(key.data(), key.size(), utf8.constData(),
                                 static_cast<unsigned long long>(utf8.size()),
                                 reinterpret_cast<const unsigned char*>(salt.data()), cost.opsLimit,
                                 size_t(cost.memLimit), crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    // crypto_pwhash fails when it cannot get the memory the cost asks for; that throws instead of
    // returning an all-zero key.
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
    // blob.bytes() is evaluated as an argument before add runs, so the additional data is the
    // 31-byte header alone: magic, form, id, ops (4), memory (8) and salt (16). Altering the cost
    // or salt therefore fails authentication. The 32-byte key adds 72 sealed bytes, 103 in all.
    blob.add(Blobs::encryptAead(passwordKey(newPassword, salt, cost), Blobs::viewOf(dataKey),
                                blob.bytes()));
    return blob.bytes();
}

std::optional<SecretBytes> unwrapWithPassword(const QByteArray& passwordWrap,
                                              const QString& password)
{
    Blobs::BlobReader blob(passwordWrap, Magic::PasswordWrap);
    // Only Argon2id is known; any other id is an unknown format, not damage.
    if (blob.byte() != Argon2id13)
        Blobs::failUnknownFormat();
    PasswordCost cost;
    cost.opsLimit = blob.u32();
    cost.memLimit = blob.u64();
    if (!isAcceptable(cost))
        Blobs::failDamaged();
    const QByteArrayView salt = blob.take(crypto_pwhash_SALTBYTES);
    // The header up to and including the salt: the additional data wrapWithPassword used.
    const QByteArrayView header = blob.readSoFar();
    const QByteArrayView sealed = blob.take(Blobs::AeadOverhead + DataKeyBytes);
    blob.requireEnd();

    // The work is done even for a password that can never match.
    const SecretBytes key = passwordKey(password, salt, cost);
    SecretBytes dataKey(DataKeyBytes);
    // The UTF-16 check comes after the hash and the decryption, so a password with half a
    // surrogate pair costs the same run as any other, then gives nothing.
    if (!Blobs::decryptAead(key, sealed, header, dataKey.data())
        || !QStringView(password).isValidUtf16())
        return std::nullopt;
    return dataKey;
}

KeySet KeySet::copy() const
{
    // Each secret is duplicated into new guarded memory, since SecretBytes cannot be copied.
    return KeySet{version, dataKey.copy(), secretKey.copy(), publicKey};
}

namespace {

QByteArray publicKeyOf(const SecretBytes& secretKey)
{
    Blobs::requireKeySize(secretKey.size());
    QByteArray publicKey(PublicKeyBytes, Qt::Uninitialized);
    // The X25519 public key of a secret key: what unwrapSecretKey checks the wrap and the stored
    // key against.
    crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()), secretKey.data());
    return publicKey;
}

// Second-form secret key wraps authenticate the header followed by the 32-byte public key, which
// binds the wrap to that key.
QByteArray secretKeyWrapData(QByteArrayView header, QByteArrayView publicKey)
{
    QByteArray additional(header.toByteArray());
    additional.append(publicKey);
    return additional;
}

// A key history: the header (magic, version, the current key version, the
// count of older versions), then the older versions' keys encrypted under the
// current data key, each as its version, data key, secret key and public key.
constexpr qsizetype HistoryRecordBytes =
    qsizetype(sizeof(KeyVersion) + DataKeyBytes + SecretKeyBytes + PublicKeyBytes);
// Records are 4 + 32 + 32 + 32 = 100 bytes, so this cap bounds the records of a history, handover
// or retired blob to 409600 bytes and keeps the size products here far from overflow.
constexpr quint32 MaxHistoryVersions = 4096;

} // namespace

SecretKeyCheck unwrapSecretKey(const SecretBytes& dataKey, const QByteArray& secretKeyWrap,
                               const QByteArray& storedPublicKey)
{
    // Forms 1 and 2 are accepted; both hold exactly 72 sealed bytes after the 2-byte header, with
    // nothing left over.
    Blobs::BlobReader blob(secretKeyWrap, Magic::SecretKeyWrap, Blobs::SecondFormatVersion);
    const QByteArrayView header = blob.readSoFar();
    const QByteArrayView sealed = blob.take(Blobs::AeadOverhead + qsizetype(SecretKeyBytes));
    blob.requireEnd();
    SecretKeyCheck result;
    if (blob.version() == Blobs::FormatVersion) {
        // A first-form wrap binds no public key; failing under the given data key counts as damage
        // and throws.
        if (!Blobs::decryptAead(dataKey, sealed, header, result.secretKey.data()))
            Blobs::failDamaged();
    } else {
        result.bindsPublicKey = true;
        // A stored public key of the wrong size goes straight to the fallback below.
        const bool opened = storedPublicKey.size() == qsizetype(PublicKeyBytes)
            && Blobs::decryptAead(dataKey, sealed, secretKeyWrapData(header, storedPublicKey),
                                  result.secretKey.data());
        if (!opened) {
            // Another public key was stored: the wrap is genuine only if it
            // authenticates with the public key of the secret key it holds.
            Blobs::decryptUnchecked(dataKey, sealed, result.secretKey.data());
            if (!Blobs::authenticatesAead(dataKey, sealed,
                                          secretKeyWrapData(header, publicKeyOf(result.secretKey))))
                Blobs::failDamaged();
        }
    }
    // Whichever path opened the wrap, the returned public key is the derived one; publicKeyMatches
    // tells whether the stored one differs.
    result.publicKey = publicKeyOf(result.secretKey);
    result.publicKeyMatches = result.publicKey == storedPublicKey;
    return result;
}

QByteArray wrapSecretKey(const SecretBytes& dataKey, const SecretBytes& secretKey,
                         const QByteArray& publicKey)
{
    Blobs::requireKeySize(secretKey.size());
    Blobs::requireKeySize(std::size_t(publicKey.size()));
    // Always the second form: 2 header bytes then 72 sealed bytes, 74 in all, under the header and
    // public key as additional data.
    Blobs::BlobWriter blob(Magic::SecretKeyWrap, Blobs::SecondFormatVersion);
    blob.add(Blobs::encryptAead(dataKey, Blobs::viewOf(secretKey),
                                secretKeyWrapData(blob.bytes(), publicKey)));
    return blob.bytes();
}

namespace {

KeySet newKeySet(KeyVersion version)
{
    KeySet keys;
    keys.version = version;
    keys.dataKey = SecretBytes::random(DataKeyBytes);
    keys.publicKey = QByteArray(PublicKeyBytes, Qt::Uninitialized);
    // crypto_box_keypair fills the secret key in its guarded memory and the public key in the
    // array.
    crypto_box_keypair(reinterpret_cast<unsigned char*>(keys.publicKey.data()),
                       keys.secretKey.data());
    return keys;
}

// Key sets one after another: version, data key, secret key, public key.
SecretBytes keyRecordsOf(const std::vector<const KeySet*>& sets)
{
    // Three sets give 300 bytes, held in guarded memory because they contain secrets.
    SecretBytes plain(std::size_t(HistoryRecordBytes) * sets.size());
    unsigned char* out = plain.data();
    for (const KeySet* keys : sets) {
        qToLittleEndian(keys->version, out);
        out += sizeof(KeyVersion);
        for (const SecretBytes* secret : {&keys->dataKey, &keys->secretKey}) {
            Blobs::requireKeySize(secret->size());
            std::memcpy(out, secret->data(), secret->size());
            out += secret->size();
        }
        // A key set without its public key (an empty array) has no record.
        const QByteArrayView publicKey = keys->publicKey;
        if (std::size_t(publicKey.size()) != PublicKeyBytes)
            throw CryptoError(QStringLiteral("A key of the wrong size was given."));
        std::copy(publicKey.begin(), publicKey.end(), out);
        out += publicKey.size();
    }
    return plain;
}

std::vector<KeySet> keySetsOf(const SecretBytes& records)
{
    std::vector<KeySet> sets;
    const unsigned char* in = records.data();
    // Bytes past the last whole record are ignored; every caller passes a multiple of the record
    // size.
    for (std::size_t i = 0; i < records.size() / std::size_t(HistoryRecordBytes); ++i) {
        KeySet keys;
        keys.version = qFromLittleEndian<KeyVersion>(in);
        in += sizeof(KeyVersion);
        for (SecretBytes* secret : {&keys.dataKey, &keys.secretKey}) {
            std::memcpy(secret->data(), in, secret->size());
            in += secret->size();
        }
        keys.publicKey = QByteArray(reinterpret_cast<const char*>(in), PublicKeyBytes);
        in += PublicKeyBytes;
        sets.push_back(std::move(keys));
    }
    return sets;
}

QByteArray wrapKeyHistory(const SecretBytes& dataKey, KeyVersion current,
                          const std::vector<const KeySet*>& older)
{
    // No older sets means no history: the empty array that currentKeyVersion reads as the first
    // version and unwrapKeyHistory as no sets.
    if (older.empty())
        return {};
    if (older.size() > MaxHistoryVersions)
        throw CryptoError(QStringLiteral("The journal has had too many passwords to keep."));
    Blobs::BlobWriter blob(Magic::KeyHistory);
    // The 10-byte header (magic, form, current version, count) is the additional data: two older
    // sets give 10 + 40 + 200 = 250 bytes.
    blob.addU32(current);
    blob.addU32(quint32(older.size()));
    const SecretBytes plain = keyRecordsOf(older);
    blob.add(Blobs::encryptAead(dataKey, Blobs::viewOf(plain), blob.bytes()));
    return blob.bytes();
}

NewKeys keysWithHistory(const QString& password, KeySet keys,
                        const std::vector<const KeySet*>& older)
{
    QString recoveryKey = newRecoveryKey();
    // All five blobs are made under the new data key, and keys is moved into the result only after
    // they are built from it. keyHandovers starts empty.
    StoredKeys stored{wrapWithPassword(keys.dataKey, password),
                      keys.publicKey,
                      wrapSecretKey(keys.dataKey, keys.secretKey, keys.publicKey),
                      wrapWithRecoveryKey(keys.dataKey, recoveryKey),
                      wrapKeyHistory(keys.dataKey, keys.version, older),
                      {}};
    return {std::move(stored), std::move(keys), std::move(recoveryKey)};
}

} // namespace

NewKeys createKeys(const QString& password)
{
    // Version 1 with no older sets, so the key history is empty.
    return keysWithHistory(password, newKeySet(FirstKeyVersion), {});
}

NewKeys rotateKeys(const QString& newPassword, const KeySet& current,
                   const std::vector<KeySet>& older)
{
    // Refuses rather than let current.version + 1 wrap to 0.
    if (current.version == std::numeric_limits<KeyVersion>::max())
        throw CryptoError(QStringLiteral("The journal has had too many passwords to keep."));
    // The current set goes first, then the older ones in the order given, so the history grows by
    // one set at each change.
    std::vector<const KeySet*> kept{&current};
    for (const KeySet& keys : older)
        kept.push_back(&keys);
    return keysWithHistory(newPassword, newKeySet(current.version + 1), kept);
}

KeyVersion currentKeyVersion(const QByteArray& keyHistory)
{
    if (keyHistory.isEmpty())
        return FirstKeyVersion;
    Blobs::BlobReader blob(keyHistory, Magic::KeyHistory);
    // Only the header is read: the version lies in clear, so no key is needed and nothing is
    // authenticated here.
    return blob.u32();
}

std::vector<KeySet> unwrapKeyHistory(const SecretBytes& dataKey, const QByteArray& keyHistory)
{
    std::vector<KeySet> older;
    if (keyHistory.isEmpty())
        return older;
    Blobs::BlobReader blob(keyHistory, Magic::KeyHistory);
    blob.u32(); // the current version
    const quint32 count = blob.u32();
    // wrapKeyHistory never writes a count of zero, so one here means damage; the cap keeps the
    // size below in range.
    if (count == 0 || count > MaxHistoryVersions)
        Blobs::failDamaged();
    const QByteArrayView header = blob.readSoFar();
    const QByteArrayView sealed = blob.take(Blobs::AeadOverhead + HistoryRecordBytes * count);
    blob.requireEnd();
    SecretBytes plain(std::size_t(HistoryRecordBytes) * count);
    // Failing under the current data key counts as damage and throws, not as a wrong key.
    if (!Blobs::decryptAead(dataKey, sealed, header, plain.data()))
        Blobs::failDamaged();
    return keySetsOf(plain);
}

QByteArray handOverKeys(const QByteArray& recipientPublicKey,
                        const std::vector<const KeySet*>& sets)
{
    Blobs::requireSodium();
    if (recipientPublicKey.size() != PublicKeyBytes || sets.empty()
        || sets.size() > MaxHistoryVersions)
        throw CryptoError(QStringLiteral("The keys cannot be handed over."));
    const SecretBytes plain = keyRecordsOf(sets);
    // Size 48 + 100 per set. crypto_box_seal adds an ephemeral public key and a tag and no header,
    // so openHandedKeys recognises a handover by its size alone.
    QByteArray sealed(qsizetype(crypto_box_SEALBYTES + plain.size()), Qt::Uninitialized);
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()), plain.data(), plain.size(),
                    reinterpret_cast<const unsigned char*>(recipientPublicKey.constData()));
    return sealed;
}

std::optional<std::vector<KeySet>> openHandedKeys(const KeySet& recipient,
                                                  const QByteArray& handover)
{
    Blobs::requireSodium();
    const qsizetype records = handover.size() - qsizetype(crypto_box_SEALBYTES);
    // records <= 0 also rejects a blob no longer than the box overhead. A size that is not whole
    // records, or is above the cap, gives nothing without any attempt to open it.
    if (records <= 0 || records % HistoryRecordBytes != 0
        || records / HistoryRecordBytes > qsizetype(MaxHistoryVersions)
        || recipient.publicKey.size() != PublicKeyBytes)
        return std::nullopt;
    SecretBytes plain{std::size_t(records)};
    // Gives nothing when the box was sealed to another public key or altered.
    if (crypto_box_seal_open(
            plain.data(), reinterpret_cast<const unsigned char*>(handover.constData()),
            std::size_t(handover.size()),
            reinterpret_cast<const unsigned char*>(recipient.publicKey.constData()),
            recipient.secretKey.data())
        != 0)
        return std::nullopt;
    return keySetsOf(plain);
}

QByteArray retiredKeys(const std::vector<const KeySet*>& sets)
{
    if (sets.empty() || sets.size() > MaxHistoryVersions)
        throw CryptoError(QStringLiteral("The keys cannot be kept."));
    const SecretBytes records = keyRecordsOf(sets);
    QByteArray blob;
    // Magic, form 1, then the records in the clear: 2 + 100 bytes per set.
    blob.reserve(qsizetype(2 + records.size()));
    blob.append(char(Magic::RetiredKeys));
    blob.append(char(Blobs::FormatVersion));
    blob.append(reinterpret_cast<const char*>(records.data()), qsizetype(records.size()));
    return blob;
}

std::optional<std::vector<KeySet>> openRetiredKeys(QByteArrayView blob)
{
    Blobs::requireSodium();
    const qsizetype records = blob.size() - 2;
    // records <= 0 is tested first, so blob[0] and blob[1] are read only when the blob has at
    // least 3 bytes.
    if (records <= 0 || quint8(blob[0]) != quint8(Magic::RetiredKeys)
        || quint8(blob[1]) != Blobs::FormatVersion || records % HistoryRecordBytes != 0
        || records / HistoryRecordBytes > qsizetype(MaxHistoryVersions))
        return std::nullopt;
    SecretBytes plain{std::size_t(records)};
    std::memcpy(plain.data(), blob.data() + 2, std::size_t(records));
    std::vector<KeySet> sets;
    for (KeySet& keys : keySetsOf(plain)) {
        unsigned char derived[crypto_scalarmult_BYTES];
        // A set is kept only when crypto_scalarmult_base of its secret key gives its stored public
        // key. The others are dropped without error, so the result may be empty.
        if (crypto_scalarmult_base(derived, keys.secretKey.data()) == 0
            && QByteArrayView(reinterpret_cast<const char*>(derived), sizeof derived)
                == QByteArrayView(keys.publicKey))
            sets.push_back(std::move(keys));
        // The derived key is wiped whether or not it matched.
        sodium_memzero(derived, sizeof derived);
    }
    return sets;
}

QByteArray grownKeyHistory(const KeySet& current, const std::vector<KeySet>& older,
                           const std::vector<KeySet>& added)
{
    std::vector<const KeySet*> kept;
    // A set counts as known when its public key is the current one or one already kept, so the
    // first occurrence wins: older {A, B} and added {B, C} keep A, B, C.
    const auto known = [&](const KeySet& keys) {
        return keys.publicKey == current.publicKey
            || std::any_of(kept.begin(), kept.end(),
                           [&](const KeySet* other) { return other->publicKey == keys.publicKey; });
    };
    for (const std::vector<KeySet>* sets : {&older, &added})
        for (const KeySet& keys : *sets)
            if (!known(keys))
                kept.push_back(&keys);
    // With nothing kept, this gives an empty history.
    return wrapKeyHistory(current.dataKey, current.version, kept);
}

QByteArray appendedBlob(QByteArray list, QByteArrayView item)
{
    char length[4];
    // A 3-byte item is written as 03 00 00 00, then its bytes.
    qToLittleEndian(quint32(item.size()), length);
    list.append(length, sizeof length);
    list.append(item);
    return list;
}

std::vector<QByteArray> blobsOf(QByteArrayView list)
{
    std::vector<QByteArray> items;
    while (list.size() >= 4) {
        const quint32 length = qFromLittleEndian<quint32>(list.data());
        // A length running past the end stops the reading: the items before it are returned, and
        // fewer than 4 leftover bytes are ignored.
        if (length > quint32(list.size() - 4))
            break;
        items.push_back(list.sliced(4, qsizetype(length)).toByteArray());
        list = list.sliced(4 + qsizetype(length));
    }
    return items;
}

QByteArray encodedKeys(const StoredKeys& keys)
{
    QByteArray encoded;
    // decodedKeys relies on this fixed order. An empty blob, such as a missing key history, is
    // still written as a zero length, so five items come back.
    for (const QByteArray* blob : {&keys.passwordWrap, &keys.publicKey, &keys.secretKeyWrap,
                                   &keys.recoveryWrap, &keys.keyHistory})
        encoded = appendedBlob(std::move(encoded), *blob);
    return encoded;
}

std::optional<StoredKeys> decodedKeys(QByteArrayView encoded)
{
    std::vector<QByteArray> blobs = blobsOf(encoded);
    // Any count but five, such as a list cut off inside an item, gives nothing; keyHandovers is
    // left empty.
    if (blobs.size() != 5)
        return std::nullopt;
    return StoredKeys{std::move(blobs[0]), std::move(blobs[1]), std::move(blobs[2]),
                      std::move(blobs[3]), std::move(blobs[4]), {}};
}

} // namespace JournalCrypto
