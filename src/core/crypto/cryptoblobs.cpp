/*
 * Builds and reads the versioned binary blobs of the journal's encryption and seals them with
 * XChaCha20-Poly1305. BlobWriter writes a magic byte and a version, then appends little-endian
 * fields; BlobReader checks both and takes fields in order, throwing CryptoError on any shortfall.
 * A sealed part is a random nonce, then the ciphertext, then the tag. wrapSecret seals a key with
 * the header as additional data, and layoutOfWrap and unwrapSecret split and open such a wrap.
 * decryptUnchecked and authenticatesAead each do one half of libsodium's decryption on its own.
 */
#include "core/crypto/cryptoblobs.h"

#include <QtEndian>

#include <sodium.h>

#include <array>
#include <cstring>

namespace JournalCrypto::Blobs {

// The overhead is the 24-byte nonce plus the 16-byte tag, 40 bytes.
static_assert(AeadOverhead
              == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES
                  + crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(DataKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

namespace {

constexpr qsizetype NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

const unsigned char* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

void requireSodium()
{
    // sodium_init is thread-safe and does nothing once it has succeeded.
    static const bool started = sodium_init() >= 0;
    if (!started)
        throw CryptoError(QStringLiteral("The encryption library could not start."));
}

void failDamaged()
{
    throw CryptoError(QStringLiteral("The journal's encrypted data is damaged."));
}

void failUnknownFormat()
{
    throw CryptoError(
        QStringLiteral("The journal's encrypted data is in a form this version cannot read."));
}

void requireKeySize(std::size_t size)
{
    if (size != DataKeyBytes)
        throw CryptoError(QStringLiteral("A key of the wrong size was given."));
}

QByteArrayView viewOf(const SecretBytes& secret)
{
    return QByteArrayView(secret.data(), qsizetype(secret.size()));
}

BlobWriter::BlobWriter(Magic magic, quint8 version)
{
    addByte(quint8(magic));
    addByte(version);
}

void BlobWriter::addU32(quint32 value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    m_bytes.append(bytes, sizeof bytes);
}

void BlobWriter::addU64(quint64 value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    m_bytes.append(bytes, sizeof bytes);
}

BlobReader::BlobReader(QByteArrayView blob, Magic expected, quint8 newestVersion)
    : m_blob(blob)
{
    // A blob whose first byte is another kind's magic counts as damaged.
    if (byte() != quint8(expected))
        failDamaged();
    const quint8 version = byte();
    // Versions below FormatVersion or above newestVersion are reported as unreadable, not as
    // damaged.
    if (version < FormatVersion || version > newestVersion)
        failUnknownFormat();
}

quint32 BlobReader::u32()
{
    return qFromLittleEndian<quint32>(take(sizeof(quint32)).data());
}

quint64 BlobReader::u64()
{
    return qFromLittleEndian<quint64>(take(sizeof(quint64)).data());
}

QByteArrayView BlobReader::take(qsizetype count)
{
    // Subtracting from the size avoids the overflow that m_position + count could cause.
    if (m_blob.size() - m_position < count)
        failDamaged();
    const QByteArrayView taken = m_blob.sliced(m_position, count);
    m_position += count;
    return taken;
}

QByteArrayView BlobReader::rest(qsizetype minimumCount)
{
    // Takes everything left, but at least minimumCount: with 10 bytes left and a minimum of 40,
    // take(40) throws.
    return take(qMax(minimumCount, m_blob.size() - m_position));
}

void BlobReader::requireEnd() const
{
    if (m_position != m_blob.size())
        failDamaged();
}

QByteArray encryptAead(const SecretBytes& key, QByteArrayView plain, QByteArrayView additional)
{
    requireSodium();
    requireKeySize(key.size());
    // The layout is nonce, ciphertext of the plain text's length, then tag.
    QByteArray sealed(NonceBytes + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES,
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call draws a fresh random nonce and stores it in front of the ciphertext.
    randombytes_buf(nonce, NonceBytes);
    // Ciphertext and tag are written right after the nonce; no length is returned, since the size
    // is already fixed.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + NonceBytes, nullptr, bytesOf(plain), static_cast<unsigned long long>(plain.size()),
        bytesOf(additional), static_cast<unsigned long long>(additional.size()), nullptr, nonce,
        key.data());
    return sealed;
}

bool decryptAead(const SecretBytes& key, QByteArrayView sealed, QByteArrayView additional,
                 unsigned char* plainOut)
{
    requireSodium();
    requireKeySize(key.size());
    // Callers must pass at least AeadOverhead bytes, as layoutOfWrap's take ensures. The plain
    // text written is the ciphertext length minus 16, and a tag mismatch returns false.
    const QByteArrayView ciphertext = sealed.sliced(NonceBytes);
    return crypto_aead_xchacha20poly1305_ietf_decrypt(
               plainOut, nullptr, nullptr, bytesOf(ciphertext),
               static_cast<unsigned long long>(ciphertext.size()), bytesOf(additional),
               static_cast<unsigned long long>(additional.size()), bytesOf(sealed), key.data())
        == 0;
}

// XChaCha20-Poly1305 (IETF) encrypts the message with ChaCha20 under the
// HChaCha20 subkey, from block 1 on (block 0 gives the Poly1305 key).
void decryptUnchecked(const SecretBytes& key, QByteArrayView sealed, unsigned char* plainOut)
{
    requireSodium();
    requireKeySize(key.size());
    const unsigned char* nonce = bytesOf(sealed);
    // This is the ciphertext alone, without the nonce in front or the tag at the end.
    const QByteArrayView ciphertext = sealed.sliced(NonceBytes, sealed.size() - AeadOverhead);
    std::array<unsigned char, crypto_core_hchacha20_OUTPUTBYTES> subkey;
    // The subkey comes from the key and the first 16 bytes of the nonce.
    crypto_core_hchacha20(subkey.data(), nonce, key.data(), nullptr);
    std::array<unsigned char, crypto_stream_chacha20_ietf_NONCEBYTES> blockNonce{};
    // The 12-byte ChaCha20 nonce is four zero bytes followed by the last 8 bytes of the 24-byte
    // nonce.
    std::memcpy(blockNonce.data() + 4, nonce + crypto_core_hchacha20_INPUTBYTES,
                blockNonce.size() - 4);
    // The counter starts at 1, skipping the Poly1305 block. The output is not authenticated, so
    // authenticatesAead must confirm the tag.
    crypto_stream_chacha20_ietf_xor_ic(plainOut, bytesOf(ciphertext),
                                       static_cast<unsigned long long>(ciphertext.size()),
                                       blockNonce.data(), 1, subkey.data());
    sodium_memzero(subkey.data(), subkey.size());
}

// The tag of XChaCha20-Poly1305 (IETF), computed as libsodium's decryption
// computes it before it decrypts: a subkey from HChaCha20, the one-time
// Poly1305 key from the first block of ChaCha20 under it, and the MAC of the
// additional data and ciphertext, each padded to 16 bytes, then both lengths.
bool authenticatesAead(const SecretBytes& key, QByteArrayView sealed, QByteArrayView additional)
{
    requireSodium();
    requireKeySize(key.size());
    constexpr qsizetype TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    const unsigned char* nonce = bytesOf(sealed);
    const QByteArrayView ciphertext = sealed.sliced(NonceBytes, sealed.size() - AeadOverhead);
    const unsigned char* tag = bytesOf(sealed.last(TagBytes));

    std::array<unsigned char, crypto_core_hchacha20_OUTPUTBYTES> subkey;
    crypto_core_hchacha20(subkey.data(), nonce, key.data(), nullptr);
    std::array<unsigned char, crypto_stream_chacha20_ietf_NONCEBYTES> blockNonce{};
    std::memcpy(blockNonce.data() + 4, nonce + crypto_core_hchacha20_INPUTBYTES,
                blockNonce.size() - 4);
    std::array<unsigned char, 64> block0;
    // Block 0 at counter 0; Poly1305 takes its first 32 bytes as the one-time key.
    crypto_stream_chacha20_ietf(block0.data(), block0.size(), blockNonce.data(), subkey.data());
    sodium_memzero(subkey.data(), subkey.size());

    crypto_onetimeauth_poly1305_state state;
    crypto_onetimeauth_poly1305_init(&state, block0.data());
    sodium_memzero(block0.data(), block0.size());
    static constexpr std::array<unsigned char, 16> zeros{};
    const auto addPadded = [&state](QByteArrayView bytes) {
        crypto_onetimeauth_poly1305_update(&state, bytesOf(bytes),
                                           static_cast<unsigned long long>(bytes.size()));
        // The padding is (16 - n) & 15 zero bytes: n = 20 gives 12, and n = 32 gives 0.
        crypto_onetimeauth_poly1305_update(&state, zeros.data(), (0x10 - bytes.size()) & 0xf);
    };
    addPadded(additional);
    addPadded(ciphertext);
    std::array<unsigned char, 16> lengths;
    // Both lengths are 64-bit little-endian, additional data first.
    qToLittleEndian(quint64(additional.size()), lengths.data());
    qToLittleEndian(quint64(ciphertext.size()), lengths.data() + 8);
    crypto_onetimeauth_poly1305_update(&state, lengths.data(), lengths.size());
    std::array<unsigned char, TagBytes> computed;
    crypto_onetimeauth_poly1305_final(&state, computed.data());
    sodium_memzero(&state, sizeof state);
    // The tags are compared in constant time.
    return crypto_verify_16(computed.data(), tag) == 0;
}

QByteArray wrapSecret(Magic magic, const SecretBytes& key, const SecretBytes& secret)
{
    // Only a secret of DataKeyBytes can be wrapped.
    requireKeySize(secret.size());
    BlobWriter blob(magic);
    // At this point bytes() holds just the magic and version, bound as additional data, so a
    // changed header breaks the tag.
    blob.add(encryptAead(key, viewOf(secret), blob.bytes()));
    return blob.bytes();
}

WrapLayout layoutOfWrap(Magic magic, QByteArrayView wrap, std::size_t secretSize)
{
    BlobReader blob(wrap, magic);
    const QByteArrayView header = blob.readSoFar();
    // The wrap must be exactly the header, 40 bytes and the secret; requireEnd rejects any
    // trailing bytes.
    const QByteArrayView sealed = blob.take(AeadOverhead + qsizetype(secretSize));
    blob.requireEnd();
    return {header, sealed};
}

std::optional<SecretBytes> unwrapSecret(Magic magic, const SecretBytes& key, QByteArrayView wrap,
                                        std::size_t secretSize)
{
    const WrapLayout layout = layoutOfWrap(magic, wrap, secretSize);
    SecretBytes secret(secretSize);
    // A wrong key or altered bytes give nullopt, while a malformed layout has already thrown.
    if (!decryptAead(key, layout.sealed, layout.header, secret.data()))
        return std::nullopt;
    return secret;
}

} // namespace JournalCrypto::Blobs
