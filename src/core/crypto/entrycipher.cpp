/*
 * Encrypts and decrypts entry texts, and messages under a shared key, using the blob pieces of
 * cryptoblobs.h. Each entry's ciphertext takes a Place as additional data: the blob's magic byte,
 * form, key version, journal binding, date and time. A blob opened under any other place therefore
 * fails its tag. A data-key entry is encrypted directly under the data key; a sealed entry carries
 * a one-time key boxed to the journal's public key, then its text under that one-time key. Readers
 * parse the header with EntryHeader, rebuild the Place from the blob's own form, then check or
 * decrypt the rest.
 */
#include "core/crypto/cryptoblobs.h"
#include "core/crypto/journalcrypto.h"

#include <QtEndian>

#include <sodium.h>

#include <array>
#include <cstring>

namespace JournalCrypto {

namespace {

using Blobs::Magic;

// The one-time key as crypto_box_seal leaves it: 32 bytes plus the box's ephemeral public key and
// tag. openSealedEntry takes this many bytes from the blob before the text.
constexpr qsizetype SealedKeyBytes = crypto_box_SEALBYTES + DataKeyBytes;

// True when text has the shape of pattern, where 9 stands for any ASCII digit.
bool hasShape(const QString& text, QStringView pattern)
{
    // Lengths are compared first, so the loop never indexes past either string.
    if (text.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the shape is checked, not the calendar: "99:99:99" passes the time pattern, while
        // "12:3a:56" fails it.
        const bool matches =
            pattern[i] == u'9' ? text[i] >= u'0' && text[i] <= u'9' : text[i] == pattern[i];
        if (!matches)
            return false;
    }
    return true;
}

// The header, the journal (its number, 8 bytes little-endian, or in the third
// form its 16-byte sync id) and the date and time (10 and 8 ASCII bytes),
// then, from the second form on, the key version (4 bytes): fixed widths, so
// no two places encode alike. Built on the stack: it is made for every entry
// read.
class Place {
public:
    Place(Magic magic, quint8 formatVersion, KeyVersion keyVersion, const JournalBinding& journal,
          const QString& isoDate, const QString& isoTime)
    {
        // A string that passes also holds only ASCII, so writing each of its UTF-16 units as one
        // char below loses nothing.
        if (!hasShape(isoDate, u"9999-99-99") || !hasShape(isoTime, u"99:99:99"))
            throw CryptoError(QStringLiteral("An entry's date or time is not in ISO form."));
        char* out = m_bytes.data();
        *out++ = char(magic);
        *out++ = char(formatVersion);
        if (formatVersion >= Blobs::ThirdFormatVersion) {
            // A journal known by its number only cannot open a shared form:
            // zeros authenticate nothing.
            std::memset(out, 0, JournalBinding::SyncIdBytes);
            if (journal.isShared())
                std::memcpy(out, journal.syncId.constData(), JournalBinding::SyncIdBytes);
            out += JournalBinding::SyncIdBytes;
        } else {
            qToLittleEndian(quint64(journal.number), out);
            out += sizeof(quint64);
        }
        for (const QString* text : {&isoDate, &isoTime})
            for (const QChar unit : *text)
                *out++ = char(unit.unicode());
        if (formatVersion >= Blobs::SecondFormatVersion) {
            // The key version is bound here as well as written in clear in the header, so a blob
            // whose clear version was altered no longer authenticates.
            qToLittleEndian(keyVersion, out);
            out += sizeof(KeyVersion);
        }
        m_size = out - m_bytes.data();
    }
    operator QByteArrayView() const { return QByteArrayView(m_bytes.data(), m_size); }

private:
    // Sized for the widest form, the third: 2 + 16 + 10 + 8 + 4 = 40 bytes. The second form fills
    // 32 (an 8-byte number), the first 28 (no key version). Bytes past m_size are never written or
    // read.
    std::array<char, 2 + JournalBinding::SyncIdBytes + 10 + 8 + sizeof(KeyVersion)> m_bytes;
    qsizetype m_size = 0;
};

// New entries are written only in the second or third form, never the first; the third only when
// the journal has a sync id.
quint8 formFor(const JournalBinding& journal)
{
    return journal.isShared() ? Blobs::ThirdFormatVersion : Blobs::SecondFormatVersion;
}

// An entry blob read up to its sealed part: the place it is bound to, from its
// own header.
struct EntryHeader {
    // reader is declared before keyVersion, so it is built first and the u32 after the form byte
    // is read in order. Forms 1 to 3 are accepted, and a form-1 blob, having no such field, counts
    // as FirstKeyVersion.
    EntryHeader(QByteArrayView blob, Magic magic)
        : reader(blob, magic, Blobs::ThirdFormatVersion)
        , keyVersion(reader.version() >= Blobs::SecondFormatVersion ? reader.u32()
                                                                    : FirstKeyVersion)
    {
    }
    Place placeOf(const JournalBinding& journal, const QString& isoDate,
                  const QString& isoTime) const
    {
        // The magic and form come from the blob itself, so each blob is checked against the place
        // of its own form. A data-key blob and a sealed one never share a place, since their magic
        // bytes differ.
        return Place(Magic(quint8(reader.readSoFar().front())), reader.version(), keyVersion,
                     journal, isoDate, isoTime);
    }
    Blobs::BlobReader reader;
    KeyVersion keyVersion;
};

std::optional<QByteArray> decryptText(const SecretBytes& key, QByteArrayView sealed,
                                      QByteArrayView place)
{
    // Callers guarantee sealed holds at least AeadOverhead bytes; otherwise this size would be
    // negative.
    QByteArray text(sealed.size() - Blobs::AeadOverhead, Qt::Uninitialized);
    if (!Blobs::decryptAead(key, sealed, place, reinterpret_cast<unsigned char*>(text.data())))
        return std::nullopt;
    return text;
}

const unsigned char* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

} // namespace

EntryForm entryFormOf(QByteArrayView blob)
{
    // Bytes 0xF5 to 0xFF never occur in UTF-8.
    if (blob.isEmpty() || quint8(blob.front()) < 0xF5)
        return EntryForm::Plain;
    // An empty blob is Plain. Above 0xF5, only the two entry magics are entries; 0xF5 to 0xF7 and
    // the other blob magics (0xFA on) are Unknown.
    switch (Magic(blob.front())) {
    case Magic::DataKeyEntry:
        return EntryForm::DataKey;
    case Magic::SealedEntry:
        return EntryForm::Sealed;
    default:
        return EntryForm::Unknown;
    }
}

bool isBoundBySyncId(QByteArrayView blob)
{
    const EntryForm form = entryFormOf(blob);
    // Reads only the form byte, without parsing or authenticating the rest; size > 1 keeps the
    // index in range.
    return (form == EntryForm::DataKey || form == EntryForm::Sealed) && blob.size() > 1
        && quint8(blob[1]) >= Blobs::ThirdFormatVersion;
}

KeyVersion keyVersionOf(QByteArrayView blob)
{
    switch (entryFormOf(blob)) {
    case EntryForm::DataKey:
        return EntryHeader(blob, Magic::DataKeyEntry).keyVersion;
    case EntryForm::Sealed:
        return EntryHeader(blob, Magic::SealedEntry).keyVersion;
    default:
        // Plain and Unknown blobs carry no key version, so they throw.
        Blobs::failDamaged();
    }
}

QByteArray encryptEntry(const SecretBytes& dataKey, KeyVersion version,
                        const JournalBinding& journal, const QString& isoDate,
                        const QString& isoTime, QByteArrayView textUtf8)
{
    // Building the Place first rejects a malformed date or time before any encryption. The blob is
    // magic, form, u32 key version, then nonce || ciphertext || tag: a 7-byte text gives 6 + 47 =
    // 53 bytes.
    const Place place(Magic::DataKeyEntry, formFor(journal), version, journal, isoDate, isoTime);
    Blobs::BlobWriter blob(Magic::DataKeyEntry, formFor(journal));
    blob.addU32(version);
    blob.add(Blobs::encryptAead(dataKey, textUtf8, place));
    return blob.bytes();
}

bool appendDecryptedEntry(const SecretBytes& dataKey, const JournalBinding& journal,
                          const QString& isoDate, const QString& isoTime, QByteArrayView blob,
                          std::string& out)
{
    EntryHeader header(blob, Magic::DataKeyEntry);
    const Place place = header.placeOf(journal, isoDate, isoTime);
    // rest takes every remaining byte and throws when fewer than the nonce and tag remain, so the
    // plain size below is never negative.
    const QByteArrayView sealed = header.reader.rest(Blobs::AeadOverhead);
    const std::size_t at = out.size();
    // The text is decrypted straight into the grown tail, whose address is taken only after the
    // resize. On failure the shrink back leaves out exactly as it was.
    out.resize(at + std::size_t(sealed.size() - Blobs::AeadOverhead));
    if (Blobs::decryptAead(dataKey, sealed, place, reinterpret_cast<unsigned char*>(&out[at])))
        return true;
    out.resize(at);
    return false;
}

bool authenticatesEntry(const SecretBytes& dataKey, const JournalBinding& journal,
                        const QString& isoDate, const QString& isoTime, QByteArrayView blob)
{
    EntryHeader header(blob, Magic::DataKeyEntry);
    const Place place = header.placeOf(journal, isoDate, isoTime);
    // The same parse as appendDecryptedEntry, but only the tag is checked and no plain text is
    // written.
    return Blobs::authenticatesAead(dataKey, header.reader.rest(Blobs::AeadOverhead), place);
}

std::optional<QByteArray> decryptEntry(const SecretBytes& dataKey, const JournalBinding& journal,
                                       const QString& isoDate, const QString& isoTime,
                                       QByteArrayView blob)
{
    std::string text;
    if (!appendDecryptedEntry(dataKey, journal, isoDate, isoTime, blob, text))
        return std::nullopt;
    return QByteArray(text.data(), qsizetype(text.size()));
}

// crypto_box_seal takes no additional data: it seals a one-time key, and the
// text is encrypted under that key with the entry's place as additional data.
QByteArray sealEntry(const QByteArray& publicKey, KeyVersion version, const JournalBinding& journal,
                     const QString& isoDate, const QString& isoTime, QByteArrayView textUtf8)
{
    Blobs::requireKeySize(size_t(publicKey.size()));
    // The same Place as encryptEntry but with SealedEntry's magic. Every entry gets a fresh
    // one-time key, and its 80-byte box follows the u32 key version in the blob.
    const Place place(Magic::SealedEntry, formFor(journal), version, journal, isoDate, isoTime);
    const SecretBytes oneTimeKey = SecretBytes::random(DataKeyBytes);
    QByteArray sealedKey(SealedKeyBytes, Qt::Uninitialized);
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealedKey.data()), oneTimeKey.data(),
                    oneTimeKey.size(), bytesOf(publicKey));
    Blobs::BlobWriter blob(Magic::SealedEntry, formFor(journal));
    blob.addU32(version);
    blob.add(sealedKey);
    blob.add(Blobs::encryptAead(oneTimeKey, textUtf8, place));
    return blob.bytes();
}

std::optional<QByteArray> openSealedEntry(const SecretBytes& secretKey, const QByteArray& publicKey,
                                          const JournalBinding& journal, const QString& isoDate,
                                          const QString& isoTime, QByteArrayView blob)
{
    Blobs::requireKeySize(secretKey.size());
    Blobs::requireKeySize(size_t(publicKey.size()));
    EntryHeader header(blob, Magic::SealedEntry);
    const Place place = header.placeOf(journal, isoDate, isoTime);
    // take and rest throw when the blob is too short for the boxed key plus nonce and tag, before
    // anything is opened.
    const QByteArrayView sealedKey = header.reader.take(SealedKeyBytes);
    const QByteArrayView sealedText = header.reader.rest(Blobs::AeadOverhead);
    SecretBytes oneTimeKey(DataKeyBytes);
    // A secret key that is not the recipient's, or altered box bytes, give nothing rather than an
    // error.
    if (crypto_box_seal_open(oneTimeKey.data(),
                             reinterpret_cast<const unsigned char*>(sealedKey.data()),
                             SealedKeyBytes, bytesOf(publicKey), secretKey.data())
        != 0)
        return std::nullopt;
    return decryptText(oneTimeKey, sealedText, place);
}

QByteArray encryptMessage(const SecretBytes& key, QByteArrayView plain, QByteArrayView additional)
{
    return Blobs::encryptAead(key, plain, additional);
}

void encryptMessageInPlace(const SecretBytes& key, char* buffer, qsizetype plainSize,
                           QByteArrayView additional)
{
    // The nonce goes at offset 0, the plain text from offset 24 is encrypted where it lies, and
    // the tag is written after it, so buffer must hold plainSize + 40 bytes.
    Blobs::requireSodium();
    Blobs::requireKeySize(key.size());
    constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    auto* nonce = reinterpret_cast<unsigned char*>(buffer);
    randombytes_buf(nonce, nonceBytes);
    unsigned char* text = nonce + nonceBytes;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        text, nullptr, text, static_cast<unsigned long long>(plainSize),
        reinterpret_cast<const unsigned char*>(additional.data()),
        static_cast<unsigned long long>(additional.size()), nullptr, nonce, key.data());
}

std::optional<QByteArray> decryptMessage(const SecretBytes& key, QByteArrayView sealed,
                                         QByteArrayView additional)
{
    // decryptText relies on this check; a short message gives nothing rather than an error.
    if (sealed.size() < Blobs::AeadOverhead)
        return std::nullopt;
    return decryptText(key, sealed, additional);
}

} // namespace JournalCrypto
