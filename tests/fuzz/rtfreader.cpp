#include "rtfreader.h"

#include <QList>

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

class RtfReader {
public:
    explicit RtfReader(const QByteArray& rtf)
        : m_rtf(rtf)
    {
    }

    std::optional<QStringList> read(QString* error)
    {
        if (!readDocument()) {
            if (error)
                *error = m_error + u" at byte " + QString::number(m_at);
            return std::nullopt;
        }
        // The text after the last \par is still open, so a document with no \par gives one
        // paragraph.
        m_paragraphs.append(m_paragraph);
        return m_paragraphs;
    }

private:
    struct ControlWord {
        QByteArray name;
        std::optional<int> parameter;
    };

    bool fail(const QString& why)
    {
        m_error = why;
        return false;
    }

    bool atEnd() const { return m_at >= m_rtf.size(); }
    char peek() const { return atEnd() ? '\0' : m_rtf.at(m_at); }

    bool readDocument()
    {
        if (m_rtf.left(6) != "{\\rtf1")
            return fail(QStringLiteral("no {\\rtf1 header"));
        ++m_at;
        m_skipCounts.append(1);
        // The outer group's closing brace pops the last count and ends the loop.
        while (!m_skipCounts.isEmpty()) {
            if (atEnd())
                return fail(QStringLiteral("unclosed group"));
            if (!readItem())
                return false;
        }
        // Only CR and LF may follow the final brace.
        while (!atEnd() && (peek() == '\r' || peek() == '\n'))
            ++m_at;
        return atEnd() || fail(QStringLiteral("bytes after the document"));
    }

    bool readItem()
    {
        const char c = m_rtf.at(m_at++);
        switch (c) {
        case '{':
            return openGroup();
        case '}':
            m_skipCounts.removeLast();
            return true;
        case '\r':
        case '\n':
            return true;
        case '\\':
            return readControl();
        default:
            // char may be signed, so bytes above 0x7f are negative and are caught by c < 0x20.
            if (c < 0x20 || c > 0x7e)
                return fail(QStringLiteral("raw byte %1").arg(static_cast<uchar>(c)));
            m_paragraph.append(QChar(static_cast<char16_t>(c)));
            return true;
        }
    }

    bool openGroup()
    {
        // The next 8 bytes are compared without being consumed; the font table is skipped whole
        // instead of read.
        if (m_rtf.mid(m_at, 8) == "\\fonttbl")
            return skipGroup();
        m_skipCounts.append(m_skipCounts.last());
        return true;
    }

    // Skips a destination group whose opening brace has just been read.
    bool skipGroup()
    {
        int depth = 1;
        while (depth > 0) {
            if (atEnd())
                return fail(QStringLiteral("unclosed font table"));
            const char c = m_rtf.at(m_at++);
            // The byte after a backslash is passed over so an escaped brace leaves the depth
            // alone; a trailing backslash moves m_at past the end, which atEnd then reports.
            if (c == '\\')
                ++m_at;
            else if (c == '{')
                ++depth;
            else if (c == '}')
                --depth;
        }
        return true;
    }

    bool readControl()
    {
        if (atEnd())
            return fail(QStringLiteral("backslash at the end"));
        const char c = peek();
        if (c == '\\' || c == '{' || c == '}') {
            ++m_at;
            m_paragraph.append(QChar(static_cast<char16_t>(c)));
            return true;
        }
        if (!isLetter(c))
            return fail(QStringLiteral("unknown control symbol"));
        const std::optional<ControlWord> word = readControlWord();
        return word && applyControlWord(*word);
    }

    std::optional<ControlWord> readControlWord()
    {
        ControlWord word;
        while (isLetter(peek()))
            word.name.append(m_rtf.at(m_at++));
        const qsizetype numberStart = m_at;
        if (peek() == '-')
            ++m_at;
        while (isDigit(peek()) && m_at - numberStart < 7)
            ++m_at;
        if (m_at > numberStart) {
            bool ok = false;
            const int value = m_rtf.mid(numberStart, m_at - numberStart).toInt(&ok);
            if (!ok || value < -32768 || value > 65535) {
                fail(QStringLiteral("bad parameter"));
                return std::nullopt;
            }
            word.parameter = value;
        }
        // One space ends a control word and belongs to it.
        if (peek() == ' ')
            ++m_at;
        return word;
    }

    bool applyControlWord(const ControlWord& word)
    {
        // A \par or \tab with a parameter falls through to the last branch and is refused.
        if (word.name == "par" && !word.parameter) {
            m_paragraphs.append(m_paragraph);
            m_paragraph.clear();
        } else if (word.name == "tab" && !word.parameter) {
            m_paragraph.append(u'\t');
        } else if (word.name == "u" && word.parameter) {
            m_paragraph.append(QChar(static_cast<char16_t>(*word.parameter & 0xffff)));
            return skipFallback();
        } else if (word.name == "uc" && word.parameter && *word.parameter >= 0) {
            // Only the current group's count changes; its closing brace restores the outer one.
            m_skipCounts.last() = *word.parameter;
        } else if (!(word.name == "rtf" || word.name == "ansi" || word.name == "ansicpg"
                     || word.name == "deff")) {
            return fail(u"unknown control word \\" + QString::fromLatin1(word.name));
        }
        return true;
    }

    // The characters a reader without Unicode shows instead of a \u escape;
    // the writer uses one plain character.
    bool skipFallback()
    {
        for (int i = 0; i < m_skipCounts.last(); ++i) {
            const char c = peek();
            if (c < 0x20 || c > 0x7e || c == '\\' || c == '{' || c == '}')
                return fail(QStringLiteral("missing fallback character"));
            ++m_at;
        }
        return true;
    }

    const QByteArray& m_rtf;
    qsizetype m_at = 0;
    QList<int> m_skipCounts; // one per open group
    QString m_error;
    QString m_paragraph;
    QStringList m_paragraphs;
};

} // namespace

std::optional<QStringList> readRtfParagraphs(const QByteArray& rtf, QString* error)
{
    return RtfReader(rtf).read(error);
}
