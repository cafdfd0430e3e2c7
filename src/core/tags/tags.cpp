/*
 * Finds #tags in one left-to-right scan. forEachTag finds each '#' that may start a tag. tagEnd
 * then walks whole code points, surrogate pairs included, while they are letters, digits, marks or
 * '_'. The span is reported only if it holds a letter. inText folds and deduplicates these spans,
 * Counts tallies them per text, and parseQuery splits a phrase into its tags and the text between
 * them.
 */
#include "core/tags/tags.h"

#include <QSet>

#include <algorithm>

namespace {

// The code point at `index` and how many UTF-16 units it takes.
char32_t codePointAt(QStringView text, qsizetype index, int& units)
{
    const QChar first = text.at(index);
    // A lone high surrogate is returned as a single unit, not combined.
    if (first.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(first, text.at(index + 1));
    }
    units = 1;
    return first.unicode();
}

// The code point ending just before `index`.
char32_t codePointBefore(QStringView text, qsizetype index)
{
    // Callers pass index >= 1; startsTag ensures this by testing index == 0 first.
    const QChar last = text.at(index - 1);
    if (last.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 2), last);
    return last.unicode();
}

bool isTagPart(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_';
}

bool mayPrecedeTag(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
        return true;
    default:
        // '(' is opening punctuation, so "(#rain)" yields rain. '#' itself is not, so in "##a"
        // neither '#' starts a tag.
        return QChar::isSpace(c) || c == U'"' || c == U'\'';
    }
}

bool startsTag(QStringView text, qsizetype index)
{
    return text.at(index) == u'#' && (index == 0 || mayPrecedeTag(codePointBefore(text, index)));
}

// The end of the tag body that starts at `begin`, and whether it holds a letter.
qsizetype tagEnd(QStringView text, qsizetype begin, bool& hasLetter)
{
    hasLetter = false;
    qsizetype index = begin;
    while (index < text.size()) {
        int units = 1;
        const char32_t c = codePointAt(text, index, units);
        if (!isTagPart(c))
            break;
        hasLetter = hasLetter || QChar::isLetter(c);
        index += units;
    }
    return index;
}

// Calls `found` with each tag's place in the text (the '#' included).
template <typename Found> void forEachTag(QStringView text, Found&& found)
{
    qsizetype index = 0;
    while (index < text.size()) {
        if (!startsTag(text, index)) {
            ++index;
            continue;
        }
        bool hasLetter = false;
        const qsizetype end = tagEnd(text, index + 1, hasLetter);
        // Digits alone, as in "#2021", make no tag and stay ordinary text.
        if (hasLetter)
            found(index, end);
        // A '#' with an empty body ends at index + 1, so the scan still moves forward.
        index = std::max(end, index + 1);
    }
}

QString folded(QStringView tag)
{
    return tag.toString().toCaseFolded();
}

} // namespace

namespace Tags {

QStringList inText(QStringView text)
{
    QStringList tags;
    QSet<QString> seen;
    forEachTag(text, [&](qsizetype begin, qsizetype end) {
        const QString tag = folded(text.sliced(begin + 1, end - begin - 1));
        // Duplicates are judged after folding: "#Rain #rain" yields "rain" once.
        if (!seen.contains(tag)) {
            seen.insert(tag);
            tags.append(tag);
        }
    });
    return tags;
}

QStringList inUtf8(QByteArrayView text)
{
    if (!text.contains('#'))
        return {};
    return inText(QString::fromUtf8(text));
}

void Counts::addText(QStringView text)
{
    // inText lists each tag once, so a text that repeats a tag adds only one to its count.
    for (const QString& tag : inText(text))
        ++m_counts[tag];
}

void Counts::addUtf8(QByteArrayView text)
{
    for (const QString& tag : inUtf8(text))
        ++m_counts[tag];
}

QStringList Counts::byUse() const
{
    QStringList tags = m_counts.keys();
    std::sort(tags.begin(), tags.end(), [this](const QString& a, const QString& b) {
        const int countA = m_counts.value(a);
        const int countB = m_counts.value(b);
        // Ties are broken by QString's < on UTF-16 units, so equal counts always come out in the
        // same order.
        return countA != countB ? countA > countB : a < b;
    });
    return tags;
}

Query parseQuery(QStringView phrase)
{
    Query query;
    QString words;
    qsizetype copied = 0;
    forEachTag(phrase, [&](qsizetype begin, qsizetype end) {
        query.tags.append(folded(phrase.sliced(begin + 1, end - begin - 1)));
        words += phrase.sliced(copied, begin - copied);
        copied = end;
    });
    words += phrase.sliced(copied);
    query.words = words.simplified();
    return query;
}

} // namespace Tags
