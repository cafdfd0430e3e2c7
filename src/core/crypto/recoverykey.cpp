#include "core/crypto/cryptoblobs.h"
#include "core/crypto/journalcrypto.h"

#include <sodium.h>

namespace JournalCrypto {

namespace {

using Blobs::Magic;

// Crockford's base32: no I, L, O or U.
constexpr char Alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t KeyBytes = 20;
constexpr std::size_t KeyDigits = KeyBytes * 8 / 5;
constexpr std::size_t CheckDigits = 3;
constexpr std::size_t AllDigits = KeyDigits + CheckDigits;
constexpr std::size_t GroupSize = 5;
// The key read as a number, modulo this prime. 32 is a primitive root of it,
// so changing any one digit, or swapping any two, always changes the check.
constexpr unsigned CheckModulus = 32749;

static_assert(KeyDigits * 5 == KeyBytes * 8);
static_assert(AllDigits % GroupSize == 0);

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

unsigned checkOf(const SecretBytes& digits)
{
    unsigned check = 0;
    for (std::size_t i = 0; i < KeyDigits; ++i)
        check = (check * 32 + digits.data()[i]) % CheckModulus;
    return check;
}

void appendCheck(SecretBytes& digits)
{
    const unsigned check = checkOf(digits);
    for (std::size_t i = 0; i < CheckDigits; ++i)
        digits.data()[AllDigits - 1 - i] = (check >> (5 * i)) & 31;
}

bool checkMatches(const SecretBytes& digits)
{
    unsigned typedCheck = 0;
    for (std::size_t i = KeyDigits; i < AllDigits; ++i)
        typedCheck = typedCheck * 32 + digits.data()[i];
    return typedCheck == checkOf(digits);
}

// The digit values of what was typed, dashes and spaces left out; nothing when
// a character is not a digit or the count is wrong.
std::optional<SecretBytes> digitsOf(const QString& typed)
{
    SecretBytes digits(AllDigits);
    std::size_t count = 0;
    for (const QChar character : typed) {
        if (character == u'-' || character.isSpace())
            continue;
        const int value = digitValue(character);
        if (value < 0 || count == AllDigits)
            return std::nullopt;
        digits.data()[count++] = static_cast<unsigned char>(value);
    }
    if (count != AllDigits)
        return std::nullopt;
    return digits;
}

// Moves the key's bits, top bit first, from groups of fromWidth bits a byte
// to groups of toWidth bits a byte: bytes to digits and back.
void regroupKeyBits(const SecretBytes& from, std::size_t fromWidth, SecretBytes& to,
                    std::size_t toWidth)
{
    for (std::size_t bit = 0; bit < KeyBytes * 8; ++bit) {
        const int value = (from.data()[bit / fromWidth] >> (fromWidth - 1 - bit % fromWidth)) & 1;
        to.data()[bit / toWidth] |=
            static_cast<unsigned char>(value << (toWidth - 1 - bit % toWidth));
    }
}

SecretBytes digitsFromKey(const SecretBytes& key)
{
    SecretBytes digits(AllDigits);
    regroupKeyBits(key, 8, digits, 5);
    appendCheck(digits);
    return digits;
}

SecretBytes keyFromDigits(const SecretBytes& digits)
{
    SecretBytes key(KeyBytes);
    regroupKeyBits(digits, 5, key, 8);
    return key;
}

QString textOf(const SecretBytes& digits)
{
    QString text;
    for (std::size_t i = 0; i < AllDigits; ++i) {
        if (i > 0 && i % GroupSize == 0)
            text += u'-';
        text += QLatin1Char(Alphabet[digits.data()[i]]);
    }
    return text;
}

std::optional<SecretBytes> recoveryKeyOf(const QString& typed)
{
    std::optional<SecretBytes> digits = digitsOf(typed);
    if (!digits || !checkMatches(*digits))
        return std::nullopt;
    return keyFromDigits(*digits);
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

QString newRecoveryKey()
{
    return textOf(digitsFromKey(SecretBytes::random(KeyBytes)));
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
