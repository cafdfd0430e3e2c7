/*
 * Spelling through Hunspell. The constructor loads the first folder's LANGUAGE.aff and .dic pair
 * and then the personal word list. misspelled walks word boundaries and drops words with digits,
 * tags and address parts before asking isCorrect, and addWord teaches Hunspell and appends the
 * word to the list. Words cross to Hunspell through encoded and back through decoded, as UTF-8 or
 * Latin-1 by the dictionary's encoding. With no dictionary, m_speller stays null, every word
 * counts as correct and there are no suggestions.
 */
#include "core/spelling/spellchecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <hunspell.hxx>

namespace {
// Words holding a digit or no letter at all, e.g. "abc1" or "--", are not checked.
bool checkable(QStringView word)
{
    bool letters = false;
    for (const QChar c : word) {
        if (c.isDigit())
            return false;
        letters = letters || c.isLetter();
    }
    return letters;
}

// Whether the word at `start` is a tag (#word) or part of a web or mail
// address: the run of non-blanks around it tells.
bool tagOrAddress(const QString& text, qsizetype start, qsizetype end)
{
    // A '#' right before the word makes it a tag.
    if (start > 0 && text.at(start - 1) == u'#')
        return true;
    qsizetype from = start;
    while (from > 0 && !text.at(from - 1).isSpace())
        --from;
    qsizetype to = end;
    while (to < text.size() && !text.at(to).isSpace())
        ++to;
    const QStringView token = QStringView(text).mid(from, to - from);
    return token.contains(u"://") || token.contains(u'@') || token.startsWith(u"www.");
}
} // namespace

QStringList SpellChecker::dictionaryFolders()
{
    const QString configured = qEnvironmentVariable("QUILLVANE_DICTIONARIES");
    // Empty parts, from "::" or a trailing colon, add no folder.
    if (!configured.isEmpty())
        return configured.split(u':', Qt::SkipEmptyParts);
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
}

QStringList SpellChecker::availableLanguages(const QStringList& folders)
{
    QStringList languages;
    for (const QString& folder : folders)
        for (const QFileInfo& aff : QDir(folder).entryInfoList({QStringLiteral("*.aff")}))
            if (QFileInfo::exists(aff.path() + u'/' + aff.completeBaseName() + u".dic")
                && !languages.contains(aff.completeBaseName()))
                languages.append(aff.completeBaseName());
    languages.sort();
    return languages;
}

SpellChecker::SpellChecker(const QString& language, const QString& personalWordsPath,
                           const QStringList& folders)
    : m_language(language)
    , m_personalWordsPath(personalWordsPath)
{
    // The first folder in order that has both files wins.
    for (const QString& folder : folders) {
        const QString base = folder + u'/' + language;
        if (!QFileInfo::exists(base + u".aff") || !QFileInfo::exists(base + u".dic"))
            continue;
        m_speller = std::make_unique<Hunspell>(QFile::encodeName(base + u".aff").constData(),
                                               QFile::encodeName(base + u".dic").constData());
        // Any encoding other than UTF-8 is handled as Latin-1 by encoded and decoded.
        m_utf8 = m_speller->get_dict_encoding() == "UTF-8";
        break;
    }
    if (!m_speller)
        return;
    QFile personal(personalWordsPath);
    // The personal list is read only once a dictionary is loaded; a missing list is not an error.
    // Each non-blank line is trimmed and added.
    if (personal.open(QIODevice::ReadOnly))
        for (const QByteArray& line : personal.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                m_speller->add(encoded(QString::fromUtf8(line.trimmed())));
}

SpellChecker::~SpellChecker() = default;

std::string SpellChecker::encoded(const QString& word) const
{
    return m_utf8 ? word.toStdString() : word.toLatin1().toStdString();
}

QString SpellChecker::decoded(const std::string& word) const
{
    return m_utf8 ? QString::fromStdString(word)
                  : QString::fromLatin1(word.data(), qsizetype(word.size()));
}

std::vector<SpellChecker::Span> SpellChecker::misspelled(const QString& text) const
{
    std::vector<Span> found;
    if (!m_speller)
        return found;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    // `start` moves to every boundary, and only an EndOfItem boundary closes a word. In "Hi there"
    // the boundaries 2, 3 and 8 give "Hi" (0 to 2) and "there" (3 to 8), while the space is never
    // checked.
    while (words.toNextBoundary() >= 0) {
        const qsizetype end = words.position();
        if (words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            const QString word = text.mid(start, end - start);
            if (checkable(word) && !tagOrAddress(text, start, end) && !isCorrect(word))
                found.push_back(Span{int(start), int(end - start)});
        }
        start = end;
    }
    return found;
}

bool SpellChecker::isCorrect(const QString& word) const
{
    // With no dictionary, every word counts as correct.
    return !m_speller || m_speller->spell(encoded(word));
}

QStringList SpellChecker::suggestions(const QString& word) const
{
    QStringList offered;
    if (!m_speller)
        return offered;
    for (const std::string& suggestion : m_speller->suggest(encoded(word)))
        offered.append(decoded(suggestion));
    return offered;
}

void SpellChecker::addWord(const QString& word)
{
    if (m_speller)
        m_speller->add(encoded(word));
    // The list's folder is created if needed. The word is kept even with no dictionary loaded, so
    // it is added once one is.
    QDir().mkpath(QFileInfo(m_personalWordsPath).path());
    QFile personal(m_personalWordsPath);
    if (personal.open(QIODevice::Append))
        personal.write(word.toUtf8() + '\n');
}
