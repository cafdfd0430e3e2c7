#include "core/crypto/cryptoblobs.h"
#include "core/crypto/journalcrypto.h"

#include <QtEndian>

#include <sodium.h>

#include <array>

namespace JournalCrypto {

namespace {

using Blobs::Magic;

constexpr qsizetype SealedKeyBytes = crypto_box_SEALBYTES + DataKeyBytes;

// True when text has the shape of pattern, where 9 stands for any ASCII digit.
bool hasShape(const QString& text, QStringView pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool matches =
            pattern[i] == u'9' ? text[i] >= u'0' && text[i] <= u'9' : text[i] == pattern[i];
        if (!matches)
            return false;
    }
    return true;
}

// The header, the journal id (8 bytes, little-endian) and the date and time
// (10 and 8 ASCII bytes): fixed widths, so no two places encode alike.
// Built on the stack: it is made for every entry read.
class Place {
public:
    Place(Magic magic, qint64 journalId, const QString& isoDate, const QString& isoTime)
    {
        if (!hasShape(isoDate, u"9999-99-99") || !hasShape(isoTime, u"99:99:99"))
            throw CryptoError(QStringLiteral("An entry's date or time is not in ISO form."));
        char* out = m_bytes.data();
        *out++ = char(magic);
        *out++ = char(Blobs::FormatVersion);
        qToLittleEndian(quint64(journalId), out);
        out += sizeof(quint64);
        for (const QString* text : {&isoDate, &isoTime})
            for (const QChar unit : *text)
                *out++ = char(unit.unicode());
    }
    operator QByteArrayView() const { return QByteArrayView(m_bytes.data(), m_bytes.size()); }

private:
    std::array<char, 2 + sizeof(quint64) + 10 + 8> m_bytes;
};

std::optional<QByteArray> decryptText(const SecretBytes& key, QByteArrayView sealed,
                                      QByteArrayView place)
{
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
    switch (Magic(blob.front())) {
    case Magic::DataKeyEntry:
        return EntryForm::DataKey;
    case Magic::SealedEntry:
        return EntryForm::Sealed;
    default:
        return EntryForm::Unknown;
    }
}

QByteArray encryptEntry(const SecretBytes& dataKey, qint64 journalId, const QString& isoDate,
                        const QString& isoTime, QByteArrayView textUtf8)
{
    const Place place(Magic::DataKeyEntry, journalId, isoDate, isoTime);
    Blobs::BlobWriter blob(Magic::DataKeyEntry);
    blob.add(Blobs::encryptAead(dataKey, textUtf8, place));
    return blob.bytes();
}

bool appendDecryptedEntry(const SecretBytes& dataKey, qint64 journalId, const QString& isoDate,
                          const QString& isoTime, QByteArrayView blob, std::string& out)
{
    const Place place(Magic::DataKeyEntry, journalId, isoDate, isoTime);
    Blobs::BlobReader reader(blob, Magic::DataKeyEntry);
    const QByteArrayView sealed = reader.rest(Blobs::AeadOverhead);
    const std::size_t at = out.size();
    out.resize(at + std::size_t(sealed.size() - Blobs::AeadOverhead));
    if (Blobs::decryptAead(dataKey, sealed, place, reinterpret_cast<unsigned char*>(&out[at])))
        return true;
    out.resize(at);
    return false;
}

bool authenticatesEntry(const SecretBytes& dataKey, qint64 journalId, const QString& isoDate,
                        const QString& isoTime, QByteArrayView blob)
{
    const Place place(Magic::DataKeyEntry, journalId, isoDate, isoTime);
    Blobs::BlobReader reader(blob, Magic::DataKeyEntry);
    return Blobs::authenticatesAead(dataKey, reader.rest(Blobs::AeadOverhead), place);
}

std::optional<QByteArray> decryptEntry(const SecretBytes& dataKey, qint64 journalId,
                                       const QString& isoDate, const QString& isoTime,
                                       QByteArrayView blob)
{
    std::string text;
    if (!appendDecryptedEntry(dataKey, journalId, isoDate, isoTime, blob, text))
        return std::nullopt;
    return QByteArray(text.data(), qsizetype(text.size()));
}

// crypto_box_seal takes no additional data: it seals a one-time key, and the
// text is encrypted under that key with the entry's place as additional data.
QByteArray sealEntry(const QByteArray& publicKey, qint64 journalId, const QString& isoDate,
                     const QString& isoTime, QByteArrayView textUtf8)
{
    Blobs::requireKeySize(size_t(publicKey.size()));
    const Place place(Magic::SealedEntry, journalId, isoDate, isoTime);
    const SecretBytes oneTimeKey = SecretBytes::random(DataKeyBytes);
    QByteArray sealedKey(SealedKeyBytes, Qt::Uninitialized);
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealedKey.data()), oneTimeKey.data(),
                    oneTimeKey.size(), bytesOf(publicKey));
    Blobs::BlobWriter blob(Magic::SealedEntry);
    blob.add(sealedKey);
    blob.add(Blobs::encryptAead(oneTimeKey, textUtf8, place));
    return blob.bytes();
}

std::optional<QByteArray> openSealedEntry(const SecretBytes& secretKey, const QByteArray& publicKey,
                                          qint64 journalId, const QString& isoDate,
                                          const QString& isoTime, QByteArrayView blob)
{
    Blobs::requireKeySize(secretKey.size());
    Blobs::requireKeySize(size_t(publicKey.size()));
    const Place place(Magic::SealedEntry, journalId, isoDate, isoTime);
    Blobs::BlobReader reader(blob, Magic::SealedEntry);
    const QByteArrayView sealedKey = reader.take(SealedKeyBytes);
    const QByteArrayView sealedText = reader.rest(Blobs::AeadOverhead);
    SecretBytes oneTimeKey(DataKeyBytes);
    if (crypto_box_seal_open(oneTimeKey.data(),
                             reinterpret_cast<const unsigned char*>(sealedKey.data()),
                             SealedKeyBytes, bytesOf(publicKey), secretKey.data())
        != 0)
        return std::nullopt;
    return decryptText(oneTimeKey, sealedText, place);
}

} // namespace JournalCrypto
