#include "core/journals/passwords.h"

#include "core/common/failure.h"

#include <QByteArray>

#include <sodium.h>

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
