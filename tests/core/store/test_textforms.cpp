/*
 * Checks TextForms, which shows dates and times in a locale's text forms and parses them back.
 * Fixed rows pin the date and time formats and texts of four locales. Random values must survive a
 * round trip through text in ten locales, and the time text must equal QLocale's own output with
 * the same format in every locale Qt knows. Stored values are read as ISO text: they are shown in
 * the locale's form when they parse, and as they stand when they don't.
 */
#include "core/store/textforms.h"

#include <QRandomGenerator>
#include <QTest>

class TestTextForms : public QObject {
    Q_OBJECT

private slots:
    void formats_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("timeFormat");
        QTest::addColumn<QString>("date"); // of 2021-08-31
        QTest::addColumn<QString>("time"); // of 15:45:12
        auto row = [](const char* locale, const char* dateFormat, const char* timeFormat,
                      const char* date, const char* time) {
            // Each row is named after its locale, so a failure names the locale that broke.
            QTest::newRow(locale) << QString::fromUtf8(locale) << QString::fromUtf8(dateFormat)
                                  << QString::fromUtf8(timeFormat) << QString::fromUtf8(date)
                                  << QString::fromUtf8(time);
        };
        row("en_US", "M/d/yyyy", "h:mm:ss AP", "8/31/2021", "3:45:12 PM");
        row("de_DE", "dd.MM.yyyy", "HH:mm:ss", "31.08.2021", "15:45:12");
        row("fr_FR", "dd/MM/yyyy", "HH:mm:ss", "31/08/2021", "15:45:12");
        row("ja_JP", "yyyy/MM/dd", "H:mm:ss", "2021/08/31", "15:45:12");
    }

    void formats()
    {
        QFETCH(QString, locale);
        QFETCH(QString, dateFormat);
        QFETCH(QString, timeFormat);
        QFETCH(QString, date);
        QFETCH(QString, time);
        const TextForms forms{QLocale(locale)};
        QCOMPARE(forms.dateFormat(), dateFormat);
        QCOMPARE(forms.timeFormat(), timeFormat);
        QCOMPARE(forms.dateText(QDate(2021, 8, 31)), date);
        QCOMPARE(forms.timeText(QTime(15, 45, 12)), time);
        // The stored ISO strings must show exactly as dateText and timeText show the same values.
        QCOMPARE(forms.storedDateText(QStringLiteral("2021-08-31")), date);
        QCOMPARE(forms.storedTimeText(QStringLiteral("15:45:12")), time);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char* name : {"en_US", "de_DE", "fr_FR", "ja_JP", "ar_EG", "fa_IR", "ko_KR",
                                 "en_GB", "hi_IN", "fi_FI"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Every text form parses back to the same date and time.
    void roundTrip()
    {
        QFETCH(QString, locale);
        const TextForms forms{QLocale(locale)};
        // The fixed seed makes every run check the same 2000 dates and times.
        QRandomGenerator random(20210831);
        for (int i = 0; i < 2000; ++i) {
            // 200 × 366 = 73200 days after 1900-01-01 reach past the year 2100.
            const QDate date = QDate(1900, 1, 1).addDays(random.bounded(200 * 366));
            // bounded(86400) gives 0 to 86399 seconds, so any second of the day can come up.
            const QTime time = QTime(0, 0).addSecs(random.bounded(86400));
            QCOMPARE(forms.parseDate(forms.dateText(date)), date);
            QCOMPARE(forms.parseTime(forms.timeText(time)), time);
        }
    }

    // The time text made without QLocale equals QLocale's, in every locale.
    void timeTextMatchesQLocaleEverywhere()
    {
        // Every locale Qt knows, across all languages, scripts and territories.
        const QList<QLocale> locales = QLocale::matchingLocales(
            QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        QRandomGenerator random(7);
        for (const QLocale& locale : locales) {
            const TextForms forms(locale);
            for (int i = 0; i < 50; ++i) {
                const QTime time = QTime(0, 0).addSecs(random.bounded(86400));
                const QString expected = locale.toString(time, forms.timeFormat());
                QCOMPARE(forms.timeText(time), expected);
                // This goes through the ISO string as well: isoTime then storedTimeText must give
                // the same text as timeText.
                QCOMPARE(forms.storedTimeText(TextForms::isoTime(time)), expected);
            }
        }
    }

    void storedValuesThatAreNotIsoShowAsTheyStand()
    {
        const TextForms forms{QLocale(QStringLiteral("en_US"))};
        // "31.08.2021" is not ISO, and 25:00:00 is not a valid time, so both come back unchanged.
        QCOMPARE(forms.storedDateText(QStringLiteral("31.08.2021")), QStringLiteral("31.08.2021"));
        QCOMPARE(forms.storedTimeText(QStringLiteral("25:00:00")), QStringLiteral("25:00:00"));
        // isoDate pads the year to four digits, so 987 becomes "0987".
        QCOMPARE(TextForms::isoDate(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));
        QCOMPARE(TextForms::isoTime(QTime(7, 5, 3)), QStringLiteral("07:05:03"));
    }
};

QTEST_GUILESS_MAIN(TestTextForms)
#include "test_textforms.moc"
