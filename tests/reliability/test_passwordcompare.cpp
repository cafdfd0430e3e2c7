// Records the libsodium calls a password check makes: this executable's own
// definitions stand in for the library's and pass every call on to it.
#include "core/journals/passwords.h"

#include <QList>
#include <QTest>

#include <dlfcn.h>
#include <sodium.h>

namespace {

struct SodiumCalls {
    QList<unsigned long long> hashedLengths; // input length of each generic hash
    QList<size_t> digestLengths;
    QList<size_t> comparedLengths; // sodium_memcmp
    int verifications = 0; // crypto_pwhash_str_verify
};
SodiumCalls calls;

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int crypto_generichash(unsigned char* out, size_t outlen, const unsigned char* in,
                       unsigned long long inlen, const unsigned char* key, size_t keylen)
{
    calls.hashedLengths.append(inlen);
    calls.digestLengths.append(outlen);
    static const auto next = real<decltype(&crypto_generichash)>("crypto_generichash");
    return next(out, outlen, in, inlen, key, keylen);
}

int sodium_memcmp(const void* b1, const void* b2, size_t len)
{
    calls.comparedLengths.append(len);
    static const auto next = real<decltype(&sodium_memcmp)>("sodium_memcmp");
    return next(b1, b2, len);
}

int crypto_pwhash_str_verify(const char* str, const char* passwd, unsigned long long passwdlen)
{
    ++calls.verifications;
    static const auto next = real<decltype(&crypto_pwhash_str_verify)>("crypto_pwhash_str_verify");
    return next(str, passwd, passwdlen);
}

} // extern "C"

// A wrong password takes the same way through the check whatever its length:
// both texts hashed, the fixed-size digests compared in constant time.
class TestPasswordCompare : public QObject {
    Q_OBJECT

private slots:
    void plainStoredValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("result");
        const int failed = int(Passwords::Check::Failed);
        QTest::newRow("empty") << QString() << failed;
        QTest::newRow("one character") << QStringLiteral("P") << failed;
        QTest::newRow("a prefix") << QStringLiteral("Pässwor") << failed;
        QTest::newRow("same length, first differs") << QStringLiteral("pässword'") << failed;
        QTest::newRow("same length, last differs") << QStringLiteral("Pässword\"") << failed;
        QTest::newRow("longer") << QStringLiteral("Pässword'").repeated(50) << failed;
        QTest::newRow("right") << QStringLiteral("Pässword'")
                               << int(Passwords::Check::PassedPlainText);
    }

    void plainStoredValue()
    {
        QFETCH(QString, typed);
        QFETCH(int, result);
        const QString stored = QStringLiteral("Pässword'");
        calls = {};
        QCOMPARE(int(Passwords::check(stored, typed)), result);
        QCOMPARE(
            calls.hashedLengths,
            (QList<unsigned long long>{static_cast<unsigned long long>(stored.toUtf8().size()),
                                       static_cast<unsigned long long>(typed.toUtf8().size())}));
        QCOMPARE(calls.digestLengths,
                 (QList<size_t>{crypto_generichash_BYTES, crypto_generichash_BYTES}));
        QCOMPARE(calls.comparedLengths, QList<size_t>{crypto_generichash_BYTES});
        QCOMPARE(calls.verifications, 0);
    }

    void hashedStoredValue()
    {
        // libsodium's verification compares the derived keys itself.
        const QString stored = Passwords::storedValueFor(QStringLiteral("Secret"));
        QList<size_t> firstCompares;
        for (const QString& typed : {QString(), QStringLiteral("S"), QStringLiteral("secret"),
                                     QStringLiteral("Secret!").repeated(40)}) {
            calls = {};
            QCOMPARE(Passwords::check(stored, typed), Passwords::Check::Failed);
            QCOMPARE(calls.verifications, 1);
            QCOMPARE(calls.hashedLengths, QList<unsigned long long>());
            if (typed.isEmpty())
                firstCompares = calls.comparedLengths;
            QCOMPARE(calls.comparedLengths, firstCompares);
        }
    }
};

QTEST_GUILESS_MAIN(TestPasswordCompare)
#include "test_passwordcompare.moc"
