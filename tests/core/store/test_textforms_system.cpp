/*
 * Checks that TextForms::system() follows the process's regional settings as LC_ALL sets them. The
 * test expects to run under de_DE or en_US, and compares fixed date and time texts for each.
 */
#include "core/store/textforms.h"

#include <QTest>

// The forms follow the user's regional settings (LC_ALL of the test).
class TestSystemTextForms : public QObject {
    Q_OBJECT

private slots:
    void followsRegionalSettings()
    {
        const TextForms& forms = TextForms::system();
        // left(5) turns a value such as "de_DE.UTF-8" into "de_DE".
        const QString language = qEnvironmentVariable("LC_ALL").left(5);
        if (language == u"de_DE") {
            QCOMPARE(forms.dateText(QDate(2021, 8, 31)), QStringLiteral("31.08.2021"));
            QCOMPARE(forms.timeText(QTime(15, 45, 12)), QStringLiteral("15:45:12"));
        } else {
            // Any LC_ALL other than these two fails here.
            QCOMPARE(language, QStringLiteral("en_US"));
            QCOMPARE(forms.dateText(QDate(2021, 8, 31)), QStringLiteral("8/31/2021"));
            QCOMPARE(forms.timeText(QTime(15, 45, 12)), QStringLiteral("3:45:12 PM"));
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemTextForms)
#include "test_textforms_system.moc"
