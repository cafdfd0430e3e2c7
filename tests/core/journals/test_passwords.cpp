#include "core/journals/journalitem.h"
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

    void itemData_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("12||TmMlspnkoqg809||pw") << QStringLiteral("12")
                               << QStringLiteral("pw");
        QTest::newRow("empty password")
            << QStringLiteral("7||TmMlspnkoqg809||") << QStringLiteral("7") << QString();
        QTest::newRow("separator inside")
            << QStringLiteral("3||TmMlspnkoqg809||a||TmMlspnkoqg809||b") << QStringLiteral("3")
            << QStringLiteral("a");
        QTest::newRow("no separator") << QStringLiteral("5") << QStringLiteral("5") << QString();
    }

    void itemData()
    {
        QFETCH(QString, data);
        QFETCH(QString, id);
        QFETCH(QString, password);
        const JournalItem::Parts parts = JournalItem::parts(data);
        QCOMPARE(parts.journalId, id);
        QCOMPARE(parts.storedPassword, password);
        QCOMPARE(JournalItem::make(QStringLiteral("7"), QString()),
                 QStringLiteral("7||TmMlspnkoqg809||"));
    }
};

QTEST_GUILESS_MAIN(TestPasswords)
#include "test_passwords.moc"
