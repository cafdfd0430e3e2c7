/*
 * Tests how Passwords stores and checks journal passwords. New passwords are stored as salted
 * Argon2id hashes. Plain-text values from older files are compared exactly. Stored hashes whose
 * cost figures fall outside fixed bounds, or cannot be parsed, are refused with HashCostError
 * before any hashing. Hashes made here directly with libsodium, at the cheapest allowed cost, are
 * edited by withFigures to produce the hostile inputs.
 */
#include "core/journals/passwords.h"

#include <QElapsedTimer>
#include <QTest>

#include <sodium.h>

namespace {

// The same text is typed in every check against hashes from cheapHash.
const QString kPassword = QStringLiteral("Secret pass");

// A genuine hash of kPassword that costs next to nothing: the least memory
// and the most passes a stored hash may ask for.
QString cheapHash(bool argon2i = false)
{
    // Runs at eight passes with libsodium's smallest memory limit, which the encoded string
    // records as m=8; that sits at the lower memory bound and the upper pass bound at once. If
    // sodium_init or the hashing fails, an empty string is returned.
    char hashed[crypto_pwhash_STRBYTES];
    const QByteArray plain = kPassword.toUtf8();
    const auto hash = argon2i ? crypto_pwhash_argon2i_str : crypto_pwhash_argon2id_str;
    if (sodium_init() < 0
        || hash(hashed, plain.constData(), static_cast<unsigned long long>(plain.size()), 8,
                crypto_pwhash_argon2id_MEMLIMIT_MIN)
            != 0)
        return {};
    return QString::fromLatin1(hashed);
}

// The hash with its figures ("m=8,t=8,p=1") replaced.
QString withFigures(const QString& hash, const QString& figures)
{
    // An encoded hash "$argon2id$v=19$m=8,t=8,p=1$salt$hash" splits into "", "argon2id", "v=19",
    // the figures, salt and hash, so index 3 holds the figures and the join rebuilds the rest
    // unchanged.
    QStringList parts = hash.split(u'$');
    parts[3] = figures;
    return parts.join(u'$');
}

QString tooMuch(const QString& figures)
{
    // Builds the refusal message with the figures as the check reports them; the message itself
    // states the allowed bounds.
    return QStringLiteral("The stored password of this journal asks for work Quillvane does not "
                          "allow (%1; allowed: memory 8 to 262144 KiB, passes 1 to 8, lanes "
                          "1); the file may have been changed by someone else. Nothing was "
                          "opened.")
        .arg(figures);
}

// Figures that cannot be parsed at all get this message instead of one that quotes them.
const QString kUnreadable =
    QStringLiteral("The stored password of this journal cannot be read; the file may have been "
                   "changed by someone else. Nothing was opened.");

} // namespace

class TestPasswords : public QObject {
    Q_OBJECT

private slots:
    void hashedPasswords()
    {
        // Hashing the same password twice must give different stored values, because each hash
        // gets its own salt.
        const QString stored = Passwords::storedValueFor(QStringLiteral("Secret pass"));
        QVERIFY(stored.startsWith(u"$argon2id$"));
        QVERIFY(!stored.contains(u"Secret"));
        QVERIFY(stored != Passwords::storedValueFor(QStringLiteral("Secret pass"))); // salted
        QCOMPARE(Passwords::check(stored, QStringLiteral("Secret pass")), Passwords::Check::Passed);
        QCOMPARE(Passwords::check(stored, QStringLiteral("secret pass")), Passwords::Check::Failed);
        QCOMPARE(Passwords::check(stored, QString()), Passwords::Check::Failed);
        // An empty password is stored as an empty string, and the plain-text rows below show that
        // an empty stored value lets any typed password pass.
        QCOMPARE(Passwords::storedValueFor(QString()), QStringLiteral(""));
    }

    void plainTextValuesOfOlderFiles_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("result");
        // Plain Passed rather than PassedPlainText, since no stored password exists to compare
        // with.
        QTest::newRow("empty passes anything")
            << QString() << QStringLiteral("x") << int(Passwords::Check::Passed);
        // A non-empty value without a hash prefix is compared as text, character for character,
        // including non-ASCII letters and a quote.
        QTest::newRow("exact") << QStringLiteral("Pässword'") << QStringLiteral("Pässword'")
                               << int(Passwords::Check::PassedPlainText);
        QTest::newRow("case counts")
            << QStringLiteral("abc") << QStringLiteral("ABC") << int(Passwords::Check::Failed);
        QTest::newRow("prefix") << QStringLiteral("abc") << QStringLiteral("ab")
                                << int(Passwords::Check::Failed);
        QTest::newRow("longer") << QStringLiteral("abc") << QStringLiteral("abcd")
                                << int(Passwords::Check::Failed);
    }

    void plainTextValuesOfOlderFiles()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(int, result);
        QCOMPARE(int(Passwords::check(stored, typed)), result);
    }

    void hashesAtTheLimitsVerify()
    {
        // Both Argon2 variants a file may carry must verify at the edge of the bounds.
        for (const bool argon2i : {false, true}) {
            const QString stored = cheapHash(argon2i);
            QVERIFY(stored.contains(u"$m=8,t=8,p=1$"));
            QCOMPARE(Passwords::check(stored, kPassword), Passwords::Check::Passed);
            QCOMPARE(Passwords::check(stored, QStringLiteral("secret pass")),
                     Passwords::Check::Failed);
        }
    }

    // Figures a file changed by someone else may carry: refused before any
    // hashing, at once, whatever the typed password.
    void hostileHashesAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        const QString id = cheapHash();
        const QString i = cheapHash(true);
        const auto row = [&](const char* name, const QString& hash, const QString& figures,
                             const QString& message) {
            QTest::newRow(name) << withFigures(hash, figures) << message;
        };
        // Each row changes only the figures of a valid hash, so the refusal must come from the
        // figures alone.
        row("2 GiB", id, QStringLiteral("m=2097152,t=1,p=1"),
            tooMuch(QStringLiteral("memory 2097152 KiB, passes 1, lanes 1")));
        row("256 MiB and 1 KiB", id, QStringLiteral("m=262145,t=1,p=1"),
            tooMuch(QStringLiteral("memory 262145 KiB, passes 1, lanes 1")));
        row("2 GiB argon2i", i, QStringLiteral("m=2097152,t=3,p=1"),
            tooMuch(QStringLiteral("memory 2097152 KiB, passes 3, lanes 1")));
        row("4e9 passes", id, QStringLiteral("m=8,t=4000000000,p=1"),
            tooMuch(QStringLiteral("memory 8 KiB, passes 4000000000, lanes 1")));
        row("9 passes", id, QStringLiteral("m=8,t=9,p=1"),
            tooMuch(QStringLiteral("memory 8 KiB, passes 9, lanes 1")));
        row("no passes", id, QStringLiteral("m=8,t=0,p=1"),
            tooMuch(QStringLiteral("memory 8 KiB, passes 0, lanes 1")));
        row("too little memory", id, QStringLiteral("m=7,t=2,p=1"),
            tooMuch(QStringLiteral("memory 7 KiB, passes 2, lanes 1")));
        row("4 lanes", id, QStringLiteral("m=8,t=2,p=4"),
            tooMuch(QStringLiteral("memory 8 KiB, passes 2, lanes 4")));
        row("no lanes", id, QStringLiteral("m=8,t=2,p=0"),
            tooMuch(QStringLiteral("memory 8 KiB, passes 2, lanes 0")));
        // Twenty digits can exceed 64 bits and are still read as a number and refused as too much;
        // twenty-one digits are refused as unreadable.
        row("beyond 64 bits", id, QStringLiteral("m=99999999999999999999,t=2,p=1"),
            tooMuch(QStringLiteral("memory 99999999999999999999 KiB, passes 2, lanes 1")));
        row("negative", id, QStringLiteral("m=-1,t=2,p=1"), kUnreadable);
        row("hexadecimal", id, QStringLiteral("m=8,t=0x10,p=1"), kUnreadable);
        row("blank", id, QStringLiteral("m= 8,t=2,p=1"), kUnreadable);
        row("empty", id, QStringLiteral("m=,t=2,p=1"), kUnreadable);
        row("twenty-one digits", id, QStringLiteral("m=100000000000000000000,t=2,p=1"),
            kUnreadable);
        // A digit from another script is not an ASCII digit and makes the figures unreadable.
        row("other digits", id, QStringLiteral("m=\u0668,t=2,p=1"), kUnreadable);
        row("other order", id, QStringLiteral("t=2,m=8,p=1"), kUnreadable);
        // Written out whole because withFigures needs a fourth part to replace.
        QTest::newRow("no figures") << QStringLiteral("$argon2id$v=19$") << kUnreadable;
    }

    void hostileHashesAreRefusedAtOnce()
    {
        QFETCH(QString, stored);
        QFETCH(QString, message);
        QElapsedTimer clock;
        clock.start();
        try {
            Passwords::check(stored, kPassword);
            QFAIL("the hash was checked");
        } catch (const Passwords::HashCostError& refused) {
            QCOMPARE(refused.description(), message);
        }
        // Hashing with 2 GiB of memory or billions of passes would take far longer than a second,
        // so the time limit shows that each refusal comes before any hashing.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestPasswords)
#include "test_passwords.moc"
