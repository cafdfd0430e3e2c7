#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Hunspell;

// Spelling through Hunspell with the dictionaries the system has
// (/usr/share/hunspell, Debian's hunspell-* packages) and a personal word
// list, one word a line, that words added here are kept in.
class SpellChecker {
public:
    // The folders searched for LANGUAGE.aff and LANGUAGE.dic, in order:
    // QUILLVANE_DICTIONARIES (colon-separated) when set, else the system's.
    static QStringList dictionaryFolders();
    // The languages (en_US, de_DE, …) a dictionary is found for, sorted.
    static QStringList availableLanguages(const QStringList& folders = dictionaryFolders());

    SpellChecker(const QString& language, const QString& personalWordsPath,
                 const QStringList& folders = dictionaryFolders());
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // False when no dictionary of the language was found: nothing is then
    // reported misspelled.
    bool isReady() const { return m_speller != nullptr; }
    QString language() const { return m_language; }

    struct Span {
        int start = 0;
        int length = 0;
        bool operator==(const Span&) const = default;
    };
    // The misspelled words of a text, in order. Words with digits, tags
    // (#word) and web addresses are not checked.
    std::vector<Span> misspelled(const QString& text) const;
    bool isCorrect(const QString& word) const;
    QStringList suggestions(const QString& word) const;
    // Kept in the personal list, and correct from now on.
    void addWord(const QString& word);

private:
    std::string encoded(const QString& word) const;
    QString decoded(const std::string& word) const;

    QString m_language;
    QString m_personalWordsPath;
    std::unique_ptr<Hunspell> m_speller;
    bool m_utf8 = true;
};
