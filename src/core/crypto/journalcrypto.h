#pragma once

#include "core/common/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The keys of a journal and the cipher of its entries. Pure functions: what
// they return is stored by the caller. docs/STORAGE.md describes every blob.
//
// A journal has a random data key that encrypts its entries. The data key is
// stored wrapped twice: under a key derived from the password (Argon2id) and
// under a key derived from the recovery key shown once to the user. An X25519
// key pair lets entries be sealed while the data key is not in memory: the
// public key is stored in clear, the secret key wrapped under the data key.
namespace JournalCrypto {

inline constexpr std::size_t DataKeyBytes = 32;
inline constexpr std::size_t PublicKeyBytes = 32;
inline constexpr std::size_t SecretKeyBytes = 32;

// A damaged or truncated blob, a format version this program does not know, or
// a failure of the cryptographic library. Never a wrong password or key.
class CryptoError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

// A fixed-size secret in guarded memory, wiped when destroyed. Move-only.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size); // filled with zeros
    static SecretBytes random(std::size_t size);
    SecretBytes copy() const;
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() noexcept { return m_data; }
    const unsigned char* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// The data key of a journal has a version: 1 for its first, one more at each
// password change, which makes a new data key and key pair. Every encrypted
// entry names the version it was written under.
using KeyVersion = quint32;
inline constexpr KeyVersion FirstKeyVersion = 1;

struct StoredKeys {
    QByteArray passwordWrap;
    QByteArray publicKey;
    QByteArray secretKeyWrap;
    QByteArray recoveryWrap;
    // The older versions' keys, wrapped under the current data key; empty
    // while the journal has its first keys.
    QByteArray keyHistory;
    // Key sets handed to these keys by computers whose password change lost
    // to theirs (see handOverKeys), one after another, each with its length.
    QByteArray keyHandovers;
};

// The keys of one version.
struct KeySet {
    KeyVersion version = FirstKeyVersion;
    SecretBytes dataKey{DataKeyBytes};
    SecretBytes secretKey{SecretKeyBytes};
    QByteArray publicKey;

    KeySet copy() const;
};

struct NewKeys {
    StoredKeys stored;
    KeySet keys;
    QString recoveryKey; // to show the user once; never stored
};

// New keys for a journal: one Argon2id run.
NewKeys createKeys(const QString& password);
// The keys of a password change: a new data key, key pair and recovery key,
// one version on from `current`, with `current` and the `older` versions kept
// in the key history under the new data key.
NewKeys rotateKeys(const QString& newPassword, const KeySet& current,
                   const std::vector<KeySet>& older);

// The older versions held in a key history, which only the current data key
// opens. An empty history has none. Damage throws CryptoError.
std::vector<KeySet> unwrapKeyHistory(const SecretBytes& dataKey, const QByteArray& keyHistory);
// Key sets handed to whoever holds the secret key of a public key: what a
// computer whose password change lost to another made at the same time gives
// the winning keys, so that no key is ever dropped.
QByteArray handOverKeys(const QByteArray& recipientPublicKey,
                        const std::vector<const KeySet*>& sets);
// Nothing when they were not handed to this key set.
std::optional<std::vector<KeySet>> openHandedKeys(const KeySet& recipient,
                                                  const QByteArray& handover);
// The key sets of a journal whose password was removed, kept in the clear
// among its handovers: another computer that wrote under them before it
// learnt of the removal is read with them, and no key is dropped. Nothing
// when the blob is not of this form. A set whose secret key does not give its
// public key is left out: only who held the keys can retire them.
QByteArray retiredKeys(const std::vector<const KeySet*>& sets);
std::optional<std::vector<KeySet>> openRetiredKeys(QByteArrayView blob);
// Lists of blobs, each after its length: the key sets handed over, and those
// of password changes that lost to another. A damaged list gives what could
// be read.
QByteArray appendedBlob(QByteArray list, QByteArrayView item);
std::vector<QByteArray> blobsOf(QByteArrayView list);
// Stored keys, without their handovers, as one blob.
QByteArray encodedKeys(const StoredKeys& keys);
std::optional<StoredKeys> decodedKeys(QByteArrayView encoded);
// The key history of `current` grown by the sets it lacks (by public key).
QByteArray grownKeyHistory(const KeySet& current, const std::vector<KeySet>& older,
                           const std::vector<KeySet>& added);
// The current key version, read from the history's header without a key: what
// an entry sealed without the password is labelled with.
KeyVersion currentKeyVersion(const QByteArray& keyHistory);

// The data key, or nothing for a wrong password (or one with half of a
// surrogate pair). One Argon2id run whatever is typed.
std::optional<SecretBytes> unwrapWithPassword(const QByteArray& passwordWrap,
                                              const QString& password);
// A new password wrap, with a new salt, for a password change.
QByteArray wrapWithPassword(const SecretBytes& dataKey, const QString& newPassword);

// Recovery keys read like "7KQ2M-0ZC4X-...": 32 characters of Crockford
// base32 (160 bits) and 3 check characters, in groups of 5.
enum class RecoveryKeyCheck { Valid, Mistyped };
QString newRecoveryKey();
// Any key written the same way (a sync vault's pairing code): its bytes as
// base32 digits, the last padded with zero bits, then 3 check digits, in
// groups of 5. keyOfGroupedCode gives nothing for a mistyped code.
QString groupedCodeOf(const SecretBytes& key);
std::optional<SecretBytes> keyOfGroupedCode(const QString& typed, std::size_t keyBytes);
// Tolerates lower case, spaces, missing dashes, O for 0 and I or L for 1.
RecoveryKeyCheck checkRecoveryKey(const QString& typed);
// Nothing when the typed key is mistyped or is another key.
std::optional<SecretBytes> unwrapWithRecoveryKey(const QByteArray& recoveryWrap,
                                                 const QString& typed);
QByteArray wrapWithRecoveryKey(const SecretBytes& dataKey, const QString& recoveryKey);

// The secret key, its wrap authenticated under the data key together with the
// stored public key, and checked against it: the public key derived from the
// secret key is what entries must be sealed to. A wrap that authenticates under
// no public key is damaged, and throws.
struct SecretKeyCheck {
    SecretBytes secretKey{SecretKeyBytes};
    QByteArray publicKey; // derived from the secret key
    bool publicKeyMatches = false; // the stored public key is the derived one
    bool bindsPublicKey = false; // the wrap is of the form that binds the public key
};
SecretKeyCheck unwrapSecretKey(const SecretBytes& dataKey, const QByteArray& secretKeyWrap,
                               const QByteArray& storedPublicKey);
QByteArray wrapSecretKey(const SecretBytes& dataKey, const SecretBytes& secretKey,
                         const QByteArray& publicKey);

// What an entry's ciphertext is bound to besides its date and time: its
// journal, by its number in this file or, once the journal syncs, by its
// 16-byte sync id, the same on every computer (the blob's third form).
struct JournalBinding {
    static constexpr qsizetype SyncIdBytes = 16;
    JournalBinding(qint64 journalNumber) // NOLINT: a number is a binding
        : number(journalNumber)
    {
    }
    JournalBinding(qint64 journalNumber, QByteArray journalSyncId)
        : number(journalNumber)
        , syncId(journalSyncId.size() == SyncIdBytes ? std::move(journalSyncId) : QByteArray())
    {
    }
    qint64 number = 0;
    QByteArray syncId; // empty, or SyncIdBytes long
    bool isShared() const { return !syncId.isEmpty(); }
};

// Entry texts. A ciphertext is bound to its journal, date (YYYY-MM-DD) and time
// (HH:MM:SS): opened anywhere else it does not authenticate. Dates and times
// in another form throw CryptoError.
enum class EntryForm { Plain, DataKey, Sealed, Unknown };
// Plain for anything that can begin UTF-8 text (all blobs begin with a byte
// that cannot); Unknown for a form of a newer version.
EntryForm entryFormOf(QByteArrayView blob);
// The version of the key an encrypted or sealed entry was written under (the
// first form of these blobs names none: version 1). A blob too short for its
// header throws CryptoError.
KeyVersion keyVersionOf(QByteArrayView blob);
// Whether an encrypted or sealed entry is bound to its journal's sync id
// rather than to its number in one file: only those can go to another
// computer.
bool isBoundBySyncId(QByteArrayView blob);

QByteArray encryptEntry(const SecretBytes& dataKey, KeyVersion version,
                        const JournalBinding& journal, const QString& isoDate,
                        const QString& isoTime, QByteArrayView textUtf8);
// Nothing when the blob does not authenticate (another key, journal, date or
// time, or altered bytes); CryptoError when it is not a data-key entry at all.
std::optional<QByteArray> decryptEntry(const SecretBytes& dataKey, const JournalBinding& journal,
                                       const QString& isoDate, const QString& isoTime,
                                       QByteArrayView blob);
// The same into a buffer that grows by the text: false, and the buffer as it
// was, when the blob does not authenticate.
bool appendDecryptedEntry(const SecretBytes& dataKey, const JournalBinding& journal,
                          const QString& isoDate, const QString& isoTime, QByteArrayView blob,
                          std::string& out);
// Whether decryptEntry would give the text, at less than half its cost.
bool authenticatesEntry(const SecretBytes& dataKey, const JournalBinding& journal,
                        const QString& isoDate, const QString& isoTime, QByteArrayView blob);

// Sealed entries need only the public key to write; reading them needs the
// secret key. Anyone holding the public key can write one: they are bound to
// their place, not to an author.
QByteArray sealEntry(const QByteArray& publicKey, KeyVersion version, const JournalBinding& journal,
                     const QString& isoDate, const QString& isoTime, QByteArrayView textUtf8);
std::optional<QByteArray> openSealedEntry(const SecretBytes& secretKey, const QByteArray& publicKey,
                                          const JournalBinding& journal, const QString& isoDate,
                                          const QString& isoTime, QByteArrayView blob);

// A message under a shared key (a sync vault's): XChaCha20-Poly1305 with a
// random nonce, as nonce || ciphertext || tag, bound to `additional`.
QByteArray encryptMessage(const SecretBytes& key, QByteArrayView plain, QByteArrayView additional);
// The same in place, for large messages: buffer holds room for the nonce, then
// the plain text, then room for the tag (MessageOverhead bytes in all).
void encryptMessageInPlace(const SecretBytes& key, char* buffer, qsizetype plainSize,
                           QByteArrayView additional);
// Nothing when it does not authenticate (another key, other additional data,
// altered bytes, too short).
std::optional<QByteArray> decryptMessage(const SecretBytes& key, QByteArrayView sealed,
                                         QByteArrayView additional);
inline constexpr qsizetype MessageOverhead = 24 + 16;

} // namespace JournalCrypto
