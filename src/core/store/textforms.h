#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The text forms in which dates and times are shown to the user: the locale's
// short date with a four-digit year and its short time with seconds. Every
// text parses back to the same value. The store keeps ISO text
// (YYYY-MM-DD, HH:MM:SS); these forms are for display and typing only.
class TextForms {
public:
    explicit TextForms(const QLocale& locale);

    // The forms of the user's regional settings (QLocale::system()).
    static const TextForms& system();

    const QString& dateFormat() const { return m_dateFormat; }
    const QString& timeFormat() const { return m_timeFormat; }

    QString dateText(QDate date) const;
    QString timeText(QTime time) const;
    QDate parseDate(const QString& text) const;
    QTime parseTime(const QString& text) const;

    // Display text of a stored ISO value; a stored value that is not ISO is
    // shown as it stands.
    QString storedDateText(const QString& isoDate) const;
    QString storedTimeText(const QString& isoTime) const;

    static QString isoDate(QDate date);
    static QString isoTime(QTime time);
    static QDate fromIsoDate(const QString& text);
    static QTime fromIsoTime(const QString& text);

    // The format rules, exposed for the tests.
    static QString fourDigitYearFormat(const QString& shortDateFormat);
    static QString withSecondsFormat(const QString& shortTimeFormat);

private:
    // The time format as pieces that formatTime() fills without going through
    // QLocale for every row; empty when the format has a token it does not know.
    struct TimePiece {
        enum Kind { Literal, Hour24, Hour12, Minute, Second, AmPmUpper, AmPmLower } kind;
        int width = 1;
        QString literal;
    };
    bool buildTimePieces();
    QString formatTime(int hour, int minute, int second) const;

    QLocale m_locale;
    QString m_dateFormat;
    QString m_timeFormat;
    QList<TimePiece> m_timePieces;
};
