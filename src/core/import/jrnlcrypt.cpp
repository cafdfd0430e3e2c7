// jrnl's encrypted journals: a Fernet token (AES-128-CBC with PKCS7 padding,
// signed with HMAC-SHA256) under a key made from the password with
// PBKDF2-HMAC-SHA256. Only read, through OpenSSL's libcrypto.
#include "core/import/importsource.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <memory>

namespace {

// Compared as a prefix; its length without the terminating null (sizeof minus one, six bytes) is
// where the v3 length field starts in openV3.
constexpr char kV3Magic[] = "JRNLv3";
constexpr int kIterations = 100000;
constexpr std::array<unsigned char, 16> kV2Salt = {0xf2, 0xd5, 0x71, 0x0e, 0xc1, 0x8d, 0x2e, 0xde,
                                                   0xdc, 0x8e, 0x36, 0x74, 0x89, 0x04, 0xce, 0xf8};
// A decoded token is this head, then the AES ciphertext, then a 32-byte HMAC, so a token of N
// bytes holds N - 25 - 32 bytes of ciphertext.
constexpr qsizetype kTokenHead = 1 + 8 + 16; // version, timestamp, IV
constexpr qsizetype kMacBytes = 32;

// Wipes the derived key however the reading ends.
class FernetKey {
public:
    // Derives 32 bytes with PBKDF2-HMAC-SHA256 over the UTF-8 password and the given salt; the
    // first 16 bytes sign and the last 16 encrypt, as Fernet splits its key. A failure inside
    // OpenSSL throws ImportError before any token is checked.
    FernetKey(const QString& password, QByteArrayView salt)
    {
        const QByteArray utf8 = password.toUtf8();
        if (PKCS5_PBKDF2_HMAC(utf8.constData(), static_cast<int>(utf8.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()),
                              static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                              static_cast<int>(m_key.size()), m_key.data())
            != 1)
            throw ImportError(QStringLiteral("The key of the journal could not be made."));
    }
    // Copying is deleted so the key bytes live in one object only, and the destructor wipes them
    // even when a later step throws.
    ~FernetKey() { OPENSSL_cleanse(m_key.data(), m_key.size()); }
    FernetKey(const FernetKey&) = delete;
    FernetKey& operator=(const FernetKey&) = delete;

    const unsigned char* signing() const { return m_key.data(); }
    const unsigned char* encryption() const { return m_key.data() + 16; }

private:
    std::array<unsigned char, 32> m_key{};
};

ImportError notJrnl(const QString& fileName)
{
    return ImportError(fileName
                       + u": expected an encrypted jrnl journal (\"JRNLv3\" or a Fernet token)");
}

// Decodes the URL-safe base64 token after trimming white space such as a file's final newline.
// Anything undecodable, shorter than 73 bytes (the 25-byte head, at least one 16-byte AES block
// and the MAC) or without version byte 0x80 is reported as not a journal rather than as a wrong
// password.
QByteArray tokenBytes(QByteArrayView token, const QString& fileName)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        token.trimmed().toByteArray(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kTokenHead + 16 + kMacBytes
        || decoded.decoded.at(0) != '\x80')
        throw notJrnl(fileName);
    return *decoded;
}

// Recomputes HMAC-SHA256 with the signing half over everything but the last 32 bytes and compares
// it with those bytes through CRYPTO_memcmp, which takes the same time wherever the bytes differ.
bool signatureHolds(const QByteArray& token, const FernetKey& key)
{
    std::array<unsigned char, kMacBytes> mac{};
    unsigned int macSize = 0;
    const qsizetype signedBytes = token.size() - kMacBytes;
    HMAC(EVP_sha256(), key.signing(), 16, reinterpret_cast<const unsigned char*>(token.constData()),
         static_cast<size_t>(signedBytes), mac.data(), &macSize);
    return macSize == kMacBytes
        && CRYPTO_memcmp(mac.data(), token.constData() + signedBytes, kMacBytes) == 0;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The IV sits at offset 9, after the version byte and the 8-byte timestamp. The output buffer has
// one block more than the ciphertext because EVP_DecryptUpdate may write up to a block beyond its
// input; EVP_DecryptFinal_ex checks and strips the PKCS7 padding, so a ciphertext that is no
// multiple of 16 or has bad padding fails here, and the result is cut to the bytes really written.
QByteArray decrypted(const QByteArray& token, const FernetKey& key, const QString& fileName)
{
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    const auto* iv = reinterpret_cast<const unsigned char*>(token.constData() + 9);
    const auto* cipher = reinterpret_cast<const unsigned char*>(token.constData() + kTokenHead);
    const int cipherBytes = static_cast<int>(token.size() - kTokenHead - kMacBytes);
    QByteArray plain(cipherBytes + 16, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int last = 0;
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.encryption(), iv) != 1
        || EVP_DecryptUpdate(context.get(), out, &written, cipher, cipherBytes) != 1
        || EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1)
        throw notJrnl(fileName);
    plain.truncate(written + last);
    return plain;
}

// Format errors from tokenBytes come before the key is derived. Only a failed signature counts as
// a wrong password, since with the right key it holds; decryption runs only after it, so its
// failures mean a damaged token.
QByteArray openToken(QByteArrayView token, QByteArrayView salt, const QString& password,
                     const QString& fileName)
{
    const QByteArray bytes = tokenBytes(token, fileName);
    const FernetKey key(password, salt);
    if (!signatureHolds(bytes, key))
        throw WrongImportPassword(QStringLiteral("That is not the password of %1; nothing was "
                                                 "imported.")
                                      .arg(fileName));
    return decrypted(bytes, key, fileName);
}

// v3: the magic, a big-endian length, a base64 JSON header {"salt": ...}.
QByteArray openV3(const QByteArray& bytes, const QString& password, const QString& fileName)
{
    // Layout example: six magic bytes, then the two length bytes 0x00 0x40 give a 64-byte header
    // at offset 8, and the token starts at offset 72.
    const qsizetype magic = sizeof kV3Magic - 1;
    if (bytes.size() < magic + 2)
        throw notJrnl(fileName);
    const quint16 headerSize = qFromBigEndian<quint16>(bytes.constData() + magic);
    if (bytes.size() < magic + 2 + headerSize)
        throw notJrnl(fileName);
    const auto header = QByteArray::fromBase64Encoding(
        bytes.mid(magic + 2, headerSize),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // An undecodable header, or one that is no JSON object, yields an empty object whose missing
    // salt then throws below.
    const QJsonObject fields = header ? QJsonDocument::fromJson(*header).object() : QJsonObject();
    const auto salt = QByteArray::fromBase64Encoding(fields.value(u"salt").toString().toLatin1(),
                                                     QByteArray::Base64UrlEncoding
                                                         | QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || salt.decoded.isEmpty())
        throw notJrnl(fileName);
    return openToken(QByteArrayView(bytes).sliced(magic + 2 + headerSize), *salt, password,
                     fileName);
}

} // namespace

// Only looks at the prefix; decryptJrnl may still refuse the bytes.
bool isEncryptedJrnl(const QByteArray& bytes)
{
    return bytes.startsWith(kV3Magic) || bytes.startsWith("gAAAAA");
}

// A v3 file carries its salt in its header; a bare token is opened with the fixed kV2Salt.
QByteArray decryptJrnl(const QByteArray& bytes, const QString& password, const QString& fileName)
{
    if (bytes.startsWith(kV3Magic))
        return openV3(bytes, password, fileName);
    if (bytes.startsWith("gAAAAA"))
        return openToken(
            bytes, QByteArrayView(reinterpret_cast<const char*>(kV2Salt.data()), kV2Salt.size()),
            password, fileName);
    throw notJrnl(fileName);
}
