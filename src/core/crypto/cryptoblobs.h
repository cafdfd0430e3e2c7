#pragma once

#include "core/crypto/journalcrypto.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The pieces every blob of docs/STORAGE.md is made of. Not for use outside
// src/core/crypto.
namespace JournalCrypto::Blobs {

// The first byte of each kind of blob. None can begin UTF-8 text, so a blob is
// never taken for a plain entry text.
enum class Magic : quint8 {
    DataKeyEntry = 0xF8,
    SealedEntry = 0xF9,
    PasswordWrap = 0xFA,
    RecoveryWrap = 0xFB,
    SecretKeyWrap = 0xFC,
    KeyHistory = 0xFD,
    RetiredKeys = 0xFE,
};
inline constexpr quint8 FormatVersion = 1;
// Entries and secret key wraps also have a second form: entries that name
// their key version, wraps that bind the public key.
inline constexpr quint8 SecondFormatVersion = 2;
// And entries a third: bound to their journal's sync id, the same on every
// computer, rather than to its number in one file.
inline constexpr quint8 ThirdFormatVersion = 3;

// XChaCha20-Poly1305: a 24-byte nonce before the ciphertext, a 16-byte tag after it.
inline constexpr qsizetype AeadOverhead = 24 + 16;

void requireSodium();
[[noreturn]] void failDamaged();
[[noreturn]] void failUnknownFormat();
// Every key and every wrapped secret is 32 bytes; anything else is a mistake
// of the caller, and would read past the end.
void requireKeySize(std::size_t size);

QByteArrayView viewOf(const SecretBytes& secret);

// Appends the magic byte and the format version, then what it is given.
class BlobWriter {
public:
    explicit BlobWriter(Magic magic, quint8 version = FormatVersion);
    void addByte(quint8 value) { m_bytes.append(char(value)); }
    void addU32(quint32 value);
    void addU64(quint64 value);
    void add(QByteArrayView bytes) { m_bytes.append(bytes); }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads a blob strictly: a wrong magic byte, a short read or bytes left over
// throw CryptoError, and so does a version other than FormatVersion (or up to
// newestVersion).
class BlobReader {
public:
    BlobReader(QByteArrayView blob, Magic expected, quint8 newestVersion = FormatVersion);
    quint8 version() const { return quint8(m_blob[1]); }
    quint8 byte() { return quint8(take(1).front()); }
    quint32 u32();
    quint64 u64();
    QByteArrayView take(qsizetype count);
    // The rest of the blob, which must hold at least minimumCount bytes.
    QByteArrayView rest(qsizetype minimumCount);
    void requireEnd() const;
    QByteArrayView readSoFar() const { return m_blob.first(m_position); }

private:
    QByteArrayView m_blob;
    qsizetype m_position = 0;
};

// nonce || ciphertext || tag under a random nonce.
QByteArray encryptAead(const SecretBytes& key, QByteArrayView plain, QByteArrayView additional);
// False when the ciphertext does not authenticate. plainOut holds
// sealed.size() - AeadOverhead bytes; sealed holds at least AeadOverhead.
bool decryptAead(const SecretBytes& key, QByteArrayView sealed, QByteArrayView additional,
                 unsigned char* plainOut);
// Whether decryptAead would succeed, without decrypting: the tag is checked
// exactly as decryption checks it, at less than half the cost.
bool authenticatesAead(const SecretBytes& key, QByteArrayView sealed, QByteArrayView additional);

// The plain text of an XChaCha20-Poly1305 message without checking its tag:
// only for a caller that checks the tag itself afterwards.
void decryptUnchecked(const SecretBytes& key, QByteArrayView sealed, unsigned char* plainOut);

// A blob of nothing but a header and a secret encrypted under key, the header
// as additional data.
QByteArray wrapSecret(Magic magic, const SecretBytes& key, const SecretBytes& secret);
struct WrapLayout {
    QByteArrayView header;
    QByteArrayView sealed;
};
// Throws CryptoError when the wrap is not one of secretSize bytes.
WrapLayout layoutOfWrap(Magic magic, QByteArrayView wrap, std::size_t secretSize);
std::optional<SecretBytes> unwrapSecret(Magic magic, const SecretBytes& key, QByteArrayView wrap,
                                        std::size_t secretSize);

} // namespace JournalCrypto::Blobs
