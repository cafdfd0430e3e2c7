/*
 * Helpers for the import tests: they flatten a read source into comparable lines and build
 * encrypted journal files and zip archives from raw bytes. jrnlEncrypted derives a 32-byte key
 * with PBKDF2 and wraps the text in a Fernet token, adding the v3 header unless version 2 is asked
 * for; writeZip packs members held in memory with libzip.
 */
#include "importfixtures.h"

#include <QFile>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

#include <zip.h>

// A journal with an empty name gives the line "# ", which is what single-file sources are expected
// to yield.
QStringList entryLines(const ImportSource& source)
{
    QStringList lines;
    for (const ImportedJournal& journal : source.journals) {
        lines << u"# " + journal.name;
        for (const ImportedEntry& entry : journal.entries)
            lines << entry.date + u'|' + entry.time + u'|' + entry.text;
    }
    return lines;
}

namespace {

// PBKDF2-HMAC-SHA256 over the UTF-8 password with 100000 iterations, giving the 32 bytes that
// fernetToken splits into a signing half and an encryption half.
QByteArray pbkdf2(const QString& password, const QByteArray& salt)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(32, '\0');
    PKCS5_PBKDF2_HMAC(utf8.constData(), static_cast<int>(utf8.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()),
                      static_cast<int>(salt.size()), 100000, EVP_sha256(), 32,
                      reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

// A Fernet token: 0x80, a big-endian timestamp, the IV, AES-128-CBC of the
// text under the key's second half, then HMAC-SHA256 under its first half.
QByteArray fernetToken(const QByteArray& key, const QByteArray& plain)
{
    QByteArray token(1, '\x80');
    std::array<char, 8> stamp{};
    // A fixed timestamp; only the random IV differs between tokens of the same text.
    qToBigEndian<quint64>(1714555800, stamp.data());
    token.append(stamp.data(), 8);
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
    token += iv;
    // CBC with PKCS#7 padding adds at most one 16-byte block, so plain.size() + 16 is room enough;
    // left() later trims to what Update and Final wrote.
    QByteArray cipher(plain.size() + 16, '\0');
    int written = 0;
    int last = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData() + 16),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(cipher.data()), &written,
                      reinterpret_cast<const unsigned char*>(plain.constData()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(cipher.data()) + written, &last);
    EVP_CIPHER_CTX_free(context);
    token += cipher.left(written + last);
    std::array<unsigned char, 32> mac{};
    unsigned int macSize = 0;
    // The MAC covers everything so far, version byte, timestamp, IV and ciphertext, and is
    // appended last.
    HMAC(EVP_sha256(), key.constData(), 16,
         reinterpret_cast<const unsigned char*>(token.constData()),
         static_cast<size_t>(token.size()), mac.data(), &macSize);
    token.append(reinterpret_cast<const char*>(mac.data()), macSize);
    // URL-safe base64, as Fernet tokens use.
    return token.toBase64(QByteArray::Base64UrlEncoding);
}

} // namespace

QByteArray jrnlEncrypted(const QByteArray& plain, const QString& password, int version)
{
    // Only 2 selects the older form; any other value writes v3.
    if (version == 2) {
        const QByteArray salt = QByteArray::fromHex("f2d5710ec18d2ededc8e36748904cef8");
        return fernetToken(pbkdf2(password, salt), plain);
    }
    // v3 uses a random salt carried in its header. Worked size: 16 salt bytes give 24 base64
    // characters, the JSON is 10 + 24 + 2 = 36 bytes, its base64 is 48 characters, so the length
    // field holds 0x0030.
    QByteArray salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 16);
    const QByteArray json =
        R"({"salt": ")" + salt.toBase64(QByteArray::Base64UrlEncoding) + R"("})";
    const QByteArray header = json.toBase64(QByteArray::Base64UrlEncoding);
    std::array<char, 2> length{};
    // The header length sits as a big-endian 16-bit number right after the magic.
    qToBigEndian<quint16>(static_cast<quint16>(header.size()), length.data());
    return "JRNLv3" + QByteArray(length.data(), 2) + header
        + fernetToken(pbkdf2(password, salt), plain);
}

void writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& members)
{
    int error = 0;
    // ZIP_TRUNCATE empties an existing file, so each call writes exactly the given members.
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("cannot make %s", qPrintable(path));
    for (const auto& [name, bytes] : members) {
        // With freep 0 the source only points at the bytes; libzip reads them at zip_close, so the
        // members must outlive that call, which holding them by reference in the caller gives.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(),
                                                 static_cast<zip_uint64_t>(bytes.size()), 0);
        // Any failure ends the test run at once through qFatal.
        if (!source
            || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            qFatal("cannot add %s", qPrintable(name));
    }
    if (zip_close(archive) != 0)
        qFatal("cannot write %s", qPrintable(path));
}
