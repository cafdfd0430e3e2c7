// A template's placeholders filled in as fixed locales write them.
#include "core/entries/entrytemplate.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestEntryTemplate : public QObject {
    Q_OBJECT

private slots:
    void placeholdersFilled_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << u"en_US"_s
                               << u"# Monday, 12/14/26 at 9:05 PM\n{mood}: 12/14/26"_s;
        QTest::newRow("de_DE") << u"de_DE"_s << u"# Montag, 14.12.26 at 21:05\n{mood}: 14.12.26"_s;
        QTest::newRow("fr_FR") << u"fr_FR"_s
                               << u"# lundi, 14/12/2026 at 21:05\n{mood}: 14/12/2026"_s;
    }
    void placeholdersFilled()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const QDateTime when(QDate(2026, 12, 14), QTime(21, 5, 30));
        QCOMPARE(filledTemplate(u"# {weekday}, {date} at {time}\n{mood}: {date}"_s, when,
                                QLocale(locale)),
                 expected);
    }
};

QTEST_MAIN(TestEntryTemplate)
#include "test_entrytemplate.moc"
