#include "core/crypto/cryptoblobs.h"
#include "core/crypto/journalcrypto.h"

#include <sodium.h>

namespace JournalCrypto {

namespace {

using Blobs::Magic;

// Crockford's base32: no I, L, O or U.
constexpr char Alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t RecoveryKeyBytes = 20;
constexpr std::size_t CheckDigits = 3;
constexpr std::size_t GroupSize = 5;
// The key read as a number, modulo this prime. 32 is a primitive root of it,
// so changing any one digit, or swapping any two, always changes the check.
constexpr unsigned CheckModulus = 32749;

// A key of some bytes written as base32 digits (the last one padded with zero
// bits), then the check digits.
struct CodeShape {
    std::size_t keyBytes;
    std::size_t keyDigits() const { return (keyBytes * 8 + 4) / 5; }
    std::size_t allDigits() const { return keyDigits() + CheckDigits; }
};

int digitValue(QChar typed)
{
    const char16_t upper = typed.toUpper().unicode();
    if (upper == u'O')
        return 0;
    if (upper == u'I' || upper == u'L')
        return 1;
    for (int value = 0; value < 32; ++value) {
        if (upper == char16_t(Alphabet[value]))
            return value;
    }
    return -1;
}

unsigned checkOf(const CodeShape& shape, const SecretBytes& digits)
{
    unsigned check = 0;
    for (std::size_t i = 0; i < shape.keyDigits(); ++i)
        check = (check * 32 + digits.data()[i]) % CheckModulus;
    return check;
}

void appendCheck(const CodeShape& shape, SecretBytes& digits)
{
    const unsigned check = checkOf(shape, digits);
    for (std::size_t i = 0; i < CheckDigits; ++i)
        digits.data()[shape.allDigits() - 1 - i] = (check >> (5 * i)) & 31;
}

bool checkMatches(const CodeShape& shape, const SecretBytes& digits)
{
    unsigned typedCheck = 0;
    for (std::size_t i = shape.keyDigits(); i < shape.allDigits(); ++i)
        typedCheck = typedCheck * 32 + digits.data()[i];
    // The padding bits of the last key digit are zero in every code.
    const std::size_t padding = shape.keyDigits() * 5 - shape.keyBytes * 8;
    const bool padded = (digits.data()[shape.keyDigits() - 1] & ((1u << padding) - 1)) == 0;
    return padded && typedCheck == checkOf(shape, digits);
}

// The digit values of what was typed, dashes and spaces left out; nothing when
// a character is not a digit or the count is wrong.
std::optional<SecretBytes> digitsOf(const CodeShape& shape, const QString& typed)
{
    SecretBytes digits(shape.allDigits());
    std::size_t count = 0;
    for (const QChar character : typed) {
        if (character == u'-' || character.isSpace())
            continue;
        const int value = digitValue(character);
        if (value < 0 || count == shape.allDigits())
            return std::nullopt;
        digits.data()[count++] = static_cast<unsigned char>(value);
    }
    if (count != shape.allDigits())
        return std::nullopt;
    return digits;
}

// Moves the key's bits, top bit first, from groups of fromWidth bits a byte
// to groups of toWidth bits a byte: bytes to digits and back.
void regroupKeyBits(const CodeShape& shape, const SecretBytes& from, std::size_t fromWidth,
                    SecretBytes& to, std::size_t toWidth)
{
    for (std::size_t bit = 0; bit < shape.keyBytes * 8; ++bit) {
        const int value = (from.data()[bit / fromWidth] >> (fromWidth - 1 - bit % fromWidth)) & 1;
        to.data()[bit / toWidth] |=
            static_cast<unsigned char>(value << (toWidth - 1 - bit % toWidth));
    }
}

QString textOf(const CodeShape& shape, const SecretBytes& digits)
{
    QString text;
    for (std::size_t i = 0; i < shape.allDigits(); ++i) {
        if (i > 0 && i % GroupSize == 0)
            text += u'-';
        text += QLatin1Char(Alphabet[digits.data()[i]]);
    }
    return text;
}

std::optional<SecretBytes> recoveryKeyOf(const QString& typed)
{
    return keyOfGroupedCode(typed, RecoveryKeyBytes);
}

// The recovery key has full entropy: a keyed hash is enough, no Argon2id.
SecretBytes wrappingKeyFor(const SecretBytes& recoveryKey)
{
    static constexpr char Purpose[] = "Quillvane recovery wrap 1";
    SecretBytes wrappingKey(DataKeyBytes);
    crypto_generichash(wrappingKey.data(), wrappingKey.size(),
                       reinterpret_cast<const unsigned char*>(Purpose), sizeof Purpose - 1,
                       recoveryKey.data(), recoveryKey.size());
    return wrappingKey;
}

} // namespace

QString groupedCodeOf(const SecretBytes& key)
{
    const CodeShape shape{key.size()};
    SecretBytes digits(shape.allDigits());
    regroupKeyBits(shape, key, 8, digits, 5);
    appendCheck(shape, digits);
    return textOf(shape, digits);
}

std::optional<SecretBytes> keyOfGroupedCode(const QString& typed, std::size_t keyBytes)
{
    const CodeShape shape{keyBytes};
    std::optional<SecretBytes> digits = digitsOf(shape, typed);
    if (!digits || !checkMatches(shape, *digits))
        return std::nullopt;
    SecretBytes key(keyBytes);
    regroupKeyBits(shape, *digits, 5, key, 8);
    return key;
}

QString newRecoveryKey()
{
    return groupedCodeOf(SecretBytes::random(RecoveryKeyBytes));
}

RecoveryKeyCheck checkRecoveryKey(const QString& typed)
{
    return recoveryKeyOf(typed) ? RecoveryKeyCheck::Valid : RecoveryKeyCheck::Mistyped;
}

std::optional<SecretBytes> unwrapWithRecoveryKey(const QByteArray& recoveryWrap,
                                                 const QString& typed)
{
    Blobs::layoutOfWrap(Magic::RecoveryWrap, recoveryWrap, DataKeyBytes); // damage throws first
    const std::optional<SecretBytes> recoveryKey = recoveryKeyOf(typed);
    if (!recoveryKey)
        return std::nullopt;
    return Blobs::unwrapSecret(Magic::RecoveryWrap, wrappingKeyFor(*recoveryKey), recoveryWrap,
                               DataKeyBytes);
}

QByteArray wrapWithRecoveryKey(const SecretBytes& dataKey, const QString& recoveryKey)
{
    const std::optional<SecretBytes> key = recoveryKeyOf(recoveryKey);
    if (!key)
        throw CryptoError(QStringLiteral("The recovery key is mistyped."));
    return Blobs::wrapSecret(Magic::RecoveryWrap, wrappingKeyFor(*key), dataKey);
}

} // namespace JournalCrypto
