#include "core/journals/passwords.h"

#include <QTest>

class TestPasswords : public QObject {
    Q_OBJECT

private slots:
    void hashedPasswords()
    {
        const QString stored = Passwords::storedValueFor(QStringLiteral("Secret pass"));
        QVERIFY(stored.startsWith(u"$argon2id$"));
        QVERIFY(!stored.contains(u"Secret"));
        QVERIFY(stored != Passwords::storedValueFor(QStringLiteral("Secret pass"))); // salted
        QCOMPARE(Passwords::check(stored, QStringLiteral("Secret pass")), Passwords::Check::Passed);
        QCOMPARE(Passwords::check(stored, QStringLiteral("secret pass")), Passwords::Check::Failed);
        QCOMPARE(Passwords::check(stored, QString()), Passwords::Check::Failed);
        QCOMPARE(Passwords::storedValueFor(QString()), QStringLiteral(""));
    }

    void plainTextValuesOfOlderFiles_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("result");
        QTest::newRow("empty passes anything")
            << QString() << QStringLiteral("x") << int(Passwords::Check::Passed);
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
};

QTEST_GUILESS_MAIN(TestPasswords)
#include "test_passwords.moc"
