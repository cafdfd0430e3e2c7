/*
 * Builds the display formats for dates and times from a QLocale's short formats, and converts
 * between those texts, QDate/QTime and the ISO text the store keeps. tokenize() splits a format
 * into runs of one letter and literal pieces. fourDigitYearFormat() and withSecondsFormat()
 * rewrite those tokens. The constructor also turns the time format into TimePiece entries, so
 * formatTime() can build the text by hand. timeText() and storedTimeText() use those pieces when
 * there are any, and fall back to QLocale when there are none. Formats and pieces are fixed at
 * construction; system() keeps a single object for the system locale.
 */
#include "core/store/textforms.h"

namespace {

// Splits a Qt date/time format into runs of one pattern letter and literal
// pieces; quoted literals are kept with their quotes.
struct FormatToken {
    QString text;
    QChar letter; // null for a literal
};

bool isPatternLetter(QChar c)
{
    // Only ASCII letters are pattern letters, so letters of other scripts stay inside literal
    // runs.
    return c.isLetter() && c.unicode() < 128;
}

QList<FormatToken> tokenize(const QString& format)
{
    QList<FormatToken> tokens;
    qsizetype i = 0;
    // Each pass takes one token starting at i and sets j one past its end, so i always moves
    // forward by at least one character.
    while (i < format.size()) {
        const QChar c = format.at(i);
        qsizetype j = i + 1;
        if (c == u'\'') {
            while (j < format.size()) {
                if (format.at(j) == u'\'') {
                    // Two quotes in a row inside a quoted literal stand for one quote and do not
                    // end it; an unclosed quote runs to the end of the format.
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
            // A run of the same letter is one token: "yy" gives one y token of width 2, while "AP"
            // gives an A token followed by a P token.
            while (j < format.size() && format.at(j) == c)
                ++j;
            tokens.append({format.mid(i, j - i), c});
        } else {
            // A literal run stops at a quote or a pattern letter, so "h:mm" splits into h, ":" and
            // mm.
            while (j < format.size() && format.at(j) != u'\'' && !isPatternLetter(format.at(j)))
                ++j;
            tokens.append({format.mid(i, j - i), QChar()});
        }
        i = j;
    }
    return tokens;
}

} // namespace

// Replaces every y run, whatever its length, with yyyy and keeps everything else as written. For
// "M/d/yy" the tokens M, /, d, /, yy give "M/d/yyyy".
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
        // Walking backwards keeps the indices below i valid after a removal. For "HH:mm t" the t
        // token goes, then the blank before it, which leaves "HH:mm".
        if (tokens.at(i).letter != u't')
            continue;
        tokens.removeAt(i);
        if (i > 0 && tokens.at(i - 1).letter.isNull() && tokens.at(i - 1).text.trimmed().isEmpty())
            tokens.removeAt(i - 1);
    }
    // Seconds are added only when the format has none, so a format that already shows them comes
    // back unchanged apart from trimming.
    bool hasSeconds = false;
    for (const FormatToken& token : tokens)
        hasSeconds = hasSeconds || token.letter == u's';

    QString out;
    QString separatorBeforeMinutes = QStringLiteral(":");
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const FormatToken& token = tokens.at(i);
        out += token.text;
        if (token.letter.isNull() || token.letter != u'm')
            continue;
        // The separator put before ss copies the one before the minutes, but only when that is a
        // single unquoted character; otherwise a colon is used.
        if (i > 0 && tokens.at(i - 1).letter.isNull() && !tokens.at(i - 1).text.contains(u'\'')
            && tokens.at(i - 1).text.size() == 1)
            separatorBeforeMinutes = tokens.at(i - 1).text;
        // Seconds go straight after the first minute run, ahead of any AM/PM marker, so "h:mm a"
        // becomes "h:mm:ss a".
        if (!hasSeconds) {
            out += separatorBeforeMinutes + QStringLiteral("ss");
            hasSeconds = true;
        }
    }
    // Trimming drops blanks left at either end, such as the one that followed a time-zone token at
    // the start of the format.
    return out.trimmed();
}

TextForms::TextForms(const QLocale& locale)
    : m_locale(locale)
    , m_dateFormat(fourDigitYearFormat(locale.dateFormat(QLocale::ShortFormat)))
    , m_timeFormat(withSecondsFormat(locale.timeFormat(QLocale::ShortFormat)))
{
    // A format the pieces cannot reproduce leaves the list empty, and then every time goes through
    // QLocale instead.
    if (!buildTimePieces())
        m_timePieces.clear();
}

bool TextForms::buildTimePieces()
{
    if (m_locale.zeroDigit() != u"0")
        return false; // native digits: leave them to QLocale
    for (const FormatToken& token : tokenize(m_timeFormat)) {
        const int width = static_cast<int>(token.text.size());
        if (token.letter.isNull()) {
            // A quoted literal is stored without its quotes and with doubled quotes made single,
            // so formatTime() can append it as it stands.
            QString literal = token.text;
            if (literal.startsWith(u'\'')) {
                literal = literal.mid(1, literal.endsWith(u'\'') ? literal.size() - 2 : -1);
                literal.replace(QStringLiteral("''"), QStringLiteral("'"));
            }
            m_timePieces.append({TimePiece::Literal, 0, literal});
            continue;
        }
        const char16_t letter = token.letter.unicode();
        // Widths above 2 for hours, minutes or seconds are not something formatTime() writes, so
        // the whole format is left to QLocale.
        if ((letter == u'H' || letter == u'h' || letter == u'm' || letter == u's') && width > 2)
            return false;
        switch (letter) {
        case u'H':
            m_timePieces.append({TimePiece::Hour24, width, {}});
            break;
        case u'h':
            m_timePieces.append({TimePiece::Hour12, width, {}});
            break;
        case u'm':
            m_timePieces.append({TimePiece::Minute, width, {}});
            break;
        case u's':
            m_timePieces.append({TimePiece::Second, width, {}});
            break;
        // Only a single A becomes a marker piece; any longer run sends the format to QLocale.
        case u'A':
            if (token.text != u"A" && token.text != u"AP")
                return false;
            m_timePieces.append({TimePiece::AmPmUpper, 0, {}});
            break;
        case u'a':
            if (token.text != u"a" && token.text != u"ap")
                return false;
            m_timePieces.append({TimePiece::AmPmLower, 0, {}});
            break;
        case u'P':
        case u'p':
            // The second letter of "AP" / "ap" when tokenized apart.
            if (m_timePieces.isEmpty()
                || (m_timePieces.last().kind != TimePiece::AmPmUpper
                    && m_timePieces.last().kind != TimePiece::AmPmLower))
                return false;
            // The P adds no piece of its own, because the marker piece before it already writes
            // the whole AM or PM word.
            break;
        default:
            // Any other letter gives up on pieces for the whole format.
            return false;
        }
    }
    return true;
}

QString TextForms::formatTime(int hour, int minute, int second) const
{
    QString text;
    text.reserve(12);
    // Pads to two digits only for width 2; width 1 writes the bare number, so 7 minutes gives "07"
    // or "7".
    auto number = [&text](int value, int width) {
        if (width == 2 && value < 10)
            text += u'0';
        text += QString::number(value);
    };
    for (const TimePiece& piece : m_timePieces) {
        switch (piece.kind) {
        case TimePiece::Literal:
            text += piece.literal;
            break;
        case TimePiece::Hour24:
            number(hour, piece.width);
            break;
        case TimePiece::Hour12:
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            number(hour % 12 == 0 ? 12 : hour % 12, piece.width);
            break;
        case TimePiece::Minute:
            number(minute, piece.width);
            break;
        case TimePiece::Second:
            number(second, piece.width);
            break;
        case TimePiece::AmPmUpper:
            // The marker takes the locale's own AM/PM words and changes only their case.
            text += (hour < 12 ? m_locale.amText() : m_locale.pmText()).toUpper();
            break;
        case TimePiece::AmPmLower:
            text += (hour < 12 ? m_locale.amText() : m_locale.pmText()).toLower();
            break;
        }
    }
    return text;
}

const TextForms& TextForms::system()
{
    // Built once, on the first call; its formats are fixed from the system locale as it was at
    // that moment.
    static const TextForms forms(QLocale::system());
    return forms;
}

QString TextForms::dateText(QDate date) const
{
    return m_locale.toString(date, m_dateFormat);
}

QString TextForms::timeText(QTime time) const
{
    // An invalid time has no hour to write, so it goes to QLocale, as does every time when there
    // are no pieces.
    if (!m_timePieces.isEmpty() && time.isValid())
        return formatTime(time.hour(), time.minute(), time.second());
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
    // Stored text that is not an ISO date is returned unchanged.
    return date.isValid() ? dateText(date) : isoDate;
}

QString TextForms::storedTimeText(const QString& isoTime) const
{
    // Fast path: reads HH:MM:SS digit by digit and formats it without building a QTime. For
    // "09:05:30" it gives hour 9, minute 5 and second 30.
    if (!m_timePieces.isEmpty() && isoTime.size() == 8 && isoTime.at(2) == u':'
        && isoTime.at(5) == u':') {
        auto digits = [&isoTime](int at) {
            const QChar high = isoTime.at(at);
            const QChar low = isoTime.at(at + 1);
            // A non-digit makes that field -1, which fails the range check and sends the text to
            // the QTime path below.
            if (high < u'0' || high > u'9' || low < u'0' || low > u'9')
                return -1;
            return (high.unicode() - u'0') * 10 + (low.unicode() - u'0');
        };
        const int hour = digits(0);
        const int minute = digits(3);
        const int second = digits(6);
        if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60)
            return formatTime(hour, minute, second);
    }
    // Taken when there are no pieces or the fast path's checks fail; text that is not ISO comes
    // back as it stands.
    const QTime time = fromIsoTime(isoTime);
    return time.isValid() ? timeText(time) : isoTime;
}

QString TextForms::isoDate(QDate date)
{
    return date.toString(Qt::ISODate);
}

QString TextForms::isoTime(QTime time)
{
    // Milliseconds are dropped, to match the HH:MM:SS text the store keeps.
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QDate TextForms::fromIsoDate(const QString& text)
{
    // Only the exact 10-character shape is accepted, so a date with a time or zone part after it
    // counts as not ISO.
    if (text.size() != 10)
        return {};
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

QTime TextForms::fromIsoTime(const QString& text)
{
    // Only exactly eight characters are accepted, so text with milliseconds counts as not ISO.
    if (text.size() != 8)
        return {};
    return QTime::fromString(text, QStringLiteral("HH:mm:ss"));
}
