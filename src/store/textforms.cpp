/*
 * Builds a locale's display formats for dates and times from its short formats, with a four-digit
 * year and with seconds added, and converts between those texts, QDate/QTime values and a fixed
 * ISO storage text. tokenize splits a format into letter runs and literals, so that the two format
 * builders can rewrite single tokens and join the rest back unchanged. system() keeps one instance
 * built from the system locale.
 */
#include "store/textforms.h"

namespace {

// Splits a Qt date/time format into runs of one pattern letter and literal
// pieces; quoted literals are kept with their quotes.
struct FormatToken {
    // Joining every token's text gives back the format exactly, which both builders rely on.
    QString text;
    QChar letter; // null for a literal
};

// Only ASCII letters count, so letters from other scripts stay literal text.
bool isPatternLetter(QChar c)
{
    return c.isLetter() && c.unicode() < 128;
}

QList<FormatToken> tokenize(const QString& format)
{
    QList<FormatToken> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        qsizetype j = i + 1;
        // A quoted literal ends at the next single quote, skips a doubled quote inside it, and
        // runs to the end when it is never closed.
        if (c == u'\'') {
            while (j < format.size()) {
                if (format.at(j) == u'\'') {
                    if (j + 1 < format.size() && format.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            tokens.append({format.mid(i, j - i), QChar()});
        } else if (isPatternLetter(c)) {
            // Example: "dd.MM.yy" gives dd, ".", MM, ".", yy.
            while (j < format.size() && format.at(j) == c)
                ++j;
            tokens.append({format.mid(i, j - i), c});
        } else {
            // Other text runs up to the next quote or ASCII letter.
            while (j < format.size() && format.at(j) != u'\'' && !isPatternLetter(format.at(j)))
                ++j;
            tokens.append({format.mid(i, j - i), QChar()});
        }
        i = j;
    }
    return tokens;
}

} // namespace

QString TextForms::fourDigitYearFormat(const QString& shortDateFormat)
{
    QString out;
    for (const FormatToken& token : tokenize(shortDateFormat))
        out += token.letter == u'y' ? QStringLiteral("yyyy") : token.text;
    return out;
}

QString TextForms::withSecondsFormat(const QString& shortTimeFormat)
{
    QList<FormatToken> tokens = tokenize(shortTimeFormat);
    // Time-zone names do not parse back; drop them with the blank before them.
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        if (tokens.at(i).letter != u't')
            continue;
        tokens.removeAt(i);
        if (i > 0 && tokens.at(i - 1).letter.isNull() && tokens.at(i - 1).text.trimmed().isEmpty())
            tokens.removeAt(i - 1);
    }
    bool hasSeconds = false;
    for (const FormatToken& token : tokens)
        hasSeconds = hasSeconds || token.letter == u's';

    QString out;
    QString separatorBeforeMinutes = QStringLiteral(":");
    // Seconds go only after the first minutes run. They are joined by the literal before the
    // minutes when it is one unquoted character, and by a colon otherwise. Example: "HH:mm t"
    // loses " t" above, then becomes "HH:mm:ss".
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const FormatToken& token = tokens.at(i);
        out += token.text;
        if (token.letter.isNull() || token.letter != u'm')
            continue;
        if (i > 0 && tokens.at(i - 1).letter.isNull() && !tokens.at(i - 1).text.contains(u'\'')
            && tokens.at(i - 1).text.size() == 1)
            separatorBeforeMinutes = tokens.at(i - 1).text;
        if (!hasSeconds) {
            out += separatorBeforeMinutes + QStringLiteral("ss");
            hasSeconds = true;
        }
    }
    return out.trimmed();
}

TextForms::TextForms(const QLocale& locale)
    : m_locale(locale)
    , m_dateFormat(fourDigitYearFormat(locale.dateFormat(QLocale::ShortFormat)))
    , m_timeFormat(withSecondsFormat(locale.timeFormat(QLocale::ShortFormat)))
{
}

// Built once at the first call, so later changes to the system locale are not picked up.
const TextForms& TextForms::system()
{
    static const TextForms forms(QLocale::system());
    return forms;
}

QString TextForms::dateText(QDate date) const
{
    return m_locale.toString(date, m_dateFormat);
}

QString TextForms::timeText(QTime time) const
{
    return m_locale.toString(time, m_timeFormat);
}

QDate TextForms::parseDate(const QString& text) const
{
    return m_locale.toDate(text, m_dateFormat);
}

QTime TextForms::parseTime(const QString& text) const
{
    return m_locale.toTime(text, m_timeFormat);
}

QString TextForms::storedDateText(const QString& isoDate) const
{
    const QDate date = fromIsoDate(isoDate);
    // Text that is not a stored ISO date is shown unchanged.
    return date.isValid() ? dateText(date) : isoDate;
}

QString TextForms::storedTimeText(const QString& isoTime) const
{
    const QTime time = fromIsoTime(isoTime);
    return time.isValid() ? timeText(time) : isoTime;
}

QString TextForms::isoDate(QDate date)
{
    return date.toString(Qt::ISODate);
}

QString TextForms::isoTime(QTime time)
{
    // Always eight characters, which matches the length check in fromIsoTime.
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QDate TextForms::fromIsoDate(const QString& text)
{
    // The length check rejects text with extra or missing characters before it is parsed against
    // the fixed pattern.
    if (text.size() != 10)
        return {};
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

QTime TextForms::fromIsoTime(const QString& text)
{
    if (text.size() != 8)
        return {};
    return QTime::fromString(text, QStringLiteral("HH:mm:ss"));
}
