#include "core/journals/passwords.h"

#include "core/common/failure.h"

#include <QByteArray>
#include <QRegularExpression>

#include <sodium.h>

#include <limits>

namespace Passwords {

namespace {

void requireSodium()
{
    if (sodium_init() < 0)
        throw ProcedureFailure(QStringLiteral("The password library could not start."));
}

// Compares two texts in time that depends on neither content nor length.
bool sameTextConstantTime(const QString& left, const QString& right)
{
    const QByteArray a = left.toUtf8();
    const QByteArray b = right.toUtf8();
    unsigned char digestA[crypto_generichash_BYTES];
    unsigned char digestB[crypto_generichash_BYTES];
    crypto_generichash(digestA, sizeof digestA, reinterpret_cast<const unsigned char*>(a.data()),
                       static_cast<unsigned long long>(a.size()), nullptr, 0);
    crypto_generichash(digestB, sizeof digestB, reinterpret_cast<const unsigned char*>(b.data()),
                       static_cast<unsigned long long>(b.size()), nullptr, 0);
    return sodium_memcmp(digestA, digestB, sizeof digestA) == 0;
}

// What a stored hash may ask for: the limits of the key wrap, so that a file
// changed by someone else takes neither all memory nor minutes of work.
// libsodium computes one lane only.
constexpr quint64 kMinMemoryKiB = crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024;
constexpr quint64 kMaxMemoryKiB = quint64(256) << 10; // 256 MiB
constexpr quint64 kMinPasses = crypto_pwhash_argon2id_OPSLIMIT_MIN;
constexpr quint64 kMaxPasses = 8;

// Reads the figures of an Argon2 hash string as libsodium reads them
// ("$argon2id$v=19$m=65536,t=2,p=1$salt$hash", the version optional) and
// refuses the hash when they are out of bounds or unreadable.
void requireBoundedCost(const QString& stored)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\$argon2id?\$(?:v=[0-9]{1,10}\$)?m=([0-9]{1,20}),t=([0-9]{1,20}),p=([0-9]{1,20})\$)"));
    const QRegularExpressionMatch match = form.match(stored);
    if (!match.hasMatch())
        throw HashCostError(QStringLiteral(
            "The stored password of this journal cannot be read; the file may have been "
            "changed by someone else. Nothing was opened."));
    // Twenty digits may not fit: such a number is beyond every bound anyway.
    const auto figure = [&](int index) {
        bool fits = false;
        const quint64 value = match.captured(index).toULongLong(&fits);
        return fits ? value : std::numeric_limits<quint64>::max();
    };
    const quint64 memoryKiB = figure(1);
    const quint64 passes = figure(2);
    const quint64 lanes = figure(3);
    if (memoryKiB >= kMinMemoryKiB && memoryKiB <= kMaxMemoryKiB && passes >= kMinPasses
        && passes <= kMaxPasses && lanes == 1)
        return;
    throw HashCostError(
        QStringLiteral("The stored password of this journal asks for work Quillvane does not "
                       "allow (memory %1 KiB, passes %2, lanes %3; allowed: memory %4 to %5 "
                       "KiB, passes %6 to %7, lanes 1); the file may have been changed by "
                       "someone else. Nothing was opened.")
            .arg(match.captured(1), match.captured(2), match.captured(3))
            .arg(kMinMemoryKiB)
            .arg(kMaxMemoryKiB)
            .arg(kMinPasses)
            .arg(kMaxPasses));
}

} // namespace

QString storedValueFor(const QString& typed)
{
    if (typed.isEmpty())
        return QStringLiteral("");
    requireSodium();
    QByteArray plain = typed.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    const int rc =
        crypto_pwhash_str(hashed, plain.constData(), static_cast<unsigned long long>(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    if (rc != 0)
        throw ProcedureFailure(QStringLiteral("Not enough memory to protect the password."));
    return QString::fromLatin1(hashed);
}

bool isHash(const QString& stored)
{
    return stored.startsWith(u"$argon2id$") || stored.startsWith(u"$argon2i$")
        || stored.startsWith(u"$7$");
}

Check check(const QString& stored, const QString& typed)
{
    if (stored.isEmpty())
        return Check::Passed;
    if (stored.startsWith(u"$argon2id$") || stored.startsWith(u"$argon2i$"))
        requireBoundedCost(stored);
    // Half of a surrogate pair reaches the hash as "?": "x?y" would open with
    // a different text typed.
    if (!QStringView(typed).isValidUtf16())
        return Check::Failed;
    if (!isHash(stored))
        return sameTextConstantTime(stored, typed) ? Check::PassedPlainText : Check::Failed;
    requireSodium();
    const QByteArray hash = stored.toLatin1();
    QByteArray plain = typed.toUtf8();
    const int rc = crypto_pwhash_str_verify(hash.constData(), plain.constData(),
                                            static_cast<unsigned long long>(plain.size()));
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return rc == 0 ? Check::Passed : Check::Failed;
}

} // namespace Passwords
