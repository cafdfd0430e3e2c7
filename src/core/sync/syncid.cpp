/*
 * Makes and reads the 16-byte ids sync uses: random ones from libsodium, ones derived by hashing a
 * purpose and material, ones copied from raw bytes, and their hex text.
 */
#include "core/sync/syncid.h"

#include "core/crypto/journalcrypto.h"

#include <QtEndian>

#include <sodium.h>

#include <cstring>

SyncId SyncId::random()
{
    // libsodium must be started before randombytes_buf; a negative result is its only failure.
    if (sodium_init() < 0)
        throw JournalCrypto::CryptoError(QStringLiteral("The encryption library could not start."));
    SyncId id;
    randombytes_buf(id.bytes.data(), id.bytes.size());
    return id;
}

SyncId SyncId::derived(QByteArrayView purpose, QByteArrayView material)
{
    crypto_generichash_state state;
    // Unkeyed BLAKE2b with an output of Bytes, 16 bytes, the size of an id.
    crypto_generichash_init(&state, nullptr, 0, Bytes);
    const auto add = [&state](QByteArrayView part) {
        // Each part is prefixed by its length as 8 little-endian bytes, so purpose "ab" with
        // material "c" hashes apart from "a" with "bc".
        unsigned char size[8];
        qToLittleEndian(quint64(part.size()), size);
        crypto_generichash_update(&state, size, sizeof size);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                                  static_cast<unsigned long long>(part.size()));
    };
    add(purpose);
    add(material);
    SyncId id;
    crypto_generichash_final(&state, id.bytes.data(), id.bytes.size());
    return id;
}

SyncId SyncId::fromBytes(QByteArrayView view)
{
    SyncId id;
    // Any other length leaves the id all zeros, so isNull is true for, say, a 15-byte input.
    if (view.size() == Bytes)
        std::memcpy(id.bytes.data(), view.data(), id.bytes.size());
    return id;
}

QString SyncId::hex() const
{
    // Lowercase hex, 32 characters for 16 bytes; checkTarget compares folder names with it.
    return QString::fromLatin1(view().toByteArray().toHex());
}
