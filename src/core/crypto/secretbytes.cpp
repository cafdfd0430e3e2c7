/*
 * Holds key material in memory from sodium_malloc, zeroed when it is made and released with
 * sodium_free. A move hands the buffer over and leaves the source empty and sized zero, while
 * copy() makes a second buffer and fills it.
 */
#include "core/crypto/cryptoblobs.h"
#include "core/crypto/journalcrypto.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace JournalCrypto {

SecretBytes::SecretBytes(std::size_t size)
    : m_size(size)
{
    Blobs::requireSodium();
    m_data = static_cast<unsigned char*>(sodium_malloc(size));
    if (!m_data)
        throw CryptoError(QStringLiteral("Not enough memory to hold the journal's keys."));
    // A fresh secret must start as all zero bytes: regroupKeyBits only ORs bits into the buffer it
    // is given.
    sodium_memzero(m_data, size);
}

SecretBytes SecretBytes::random(std::size_t size)
{
    SecretBytes secret(size);
    randombytes_buf(secret.data(), size);
    return secret;
}

SecretBytes SecretBytes::copy() const
{
    SecretBytes secret(m_size);
    // The copy is skipped for a size of zero, where there is nothing to read.
    if (m_size > 0)
        std::memcpy(secret.data(), m_data, m_size);
    return secret;
}

SecretBytes::~SecretBytes()
{
    sodium_free(m_data); // wipes before it frees
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // The guard keeps a self-move from freeing the very buffer it would then take back.
        sodium_free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

} // namespace JournalCrypto
