// Spelling with Debian's hunspell-en-us dictionary: the exact misspelled
// words of a fixed sentence (tags, addresses and words with digits are not
// checked), their suggestions, the personal word list, and a language with
// no dictionary.
#include "core/spelling/spellchecker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// "#teh" is a tag and the link holds "exampel", and neither may be underlined; "10am" holds a
// digit, so only "Teh" and "jumpd" count.
const QString kSentence =
    u"Teh quick brown fox jumpd over #teh lazy dog, see https://exampel.org at 10am today."_s;
} // namespace

class TestSpellChecker : public QObject {
    Q_OBJECT

private slots:
    void underlinesAndSuggestions()
    {
        QTemporaryDir dir;
        SpellChecker checker(u"en_US"_s, dir.filePath(u"words.txt"_s));
        QVERIFY(checker.isReady());
        QVERIFY(SpellChecker::availableLanguages().contains(u"en_US"_s));
        // Spans give a start and a length: "Teh" is at 0 and is 3 long, and "jumpd" starts after
        // "Teh quick brown fox " at 20 and is 5 long.
        const std::vector<SpellChecker::Span> expected{{0, 3}, {20, 5}};
        QCOMPARE(checker.misspelled(kSentence), expected);
        QCOMPARE(checker.suggestions(u"Teh"_s),
                 (QStringList{u"Te"_s, u"Th"_s, u"Eh"_s, u"Tet"_s, u"Ted"_s, u"Meh"_s, u"Tex"_s,
                              u"Neh"_s, u"TeX"_s, u"T eh"_s, u"Te h"_s, u"The"_s, u"Teth"_s,
                              u"Tech"_s, u"Tee"_s}));
        QCOMPARE(checker.suggestions(u"jumpd"_s),
                 (QStringList{u"jumps"_s, u"jump"_s, u"jumped"_s, u"jumpy"_s, u"jump d"_s}));
    }

    void personalWordsAreKept()
    {
        QTemporaryDir dir;
        // The word list sits in a folder that does not exist yet, so adding a word must create
        // that folder.
        const QString words = dir.filePath(u"quillvane/words.txt"_s);
        {
            SpellChecker checker(u"en_US"_s, words);
            QVERIFY(!checker.isCorrect(u"jumpd"_s));
            checker.addWord(u"jumpd"_s);
            QVERIFY(checker.isCorrect(u"jumpd"_s));
        }
        // The inner block has ended the first checker; the file must hold the added word and a
        // newline.
        QFile file(words);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("jumpd\n"));
        // A new checker loads the word list, so only "Teh" is still misspelled.
        SpellChecker again(u"en_US"_s, words);
        const std::vector<SpellChecker::Span> expected{{0, 3}};
        QCOMPARE(again.misspelled(kSentence), expected);
    }

    void missingDictionary()
    {
        QTemporaryDir dir;
        SpellChecker checker(u"xx_XX"_s, dir.filePath(u"words.txt"_s));
        QVERIFY(!checker.isReady());
        QCOMPARE(checker.language(), u"xx_XX"_s);
        QVERIFY(checker.misspelled(kSentence).empty());
        QCOMPARE(checker.suggestions(u"Teh"_s), QStringList());
        // Searching only an empty folder finds no dictionaries.
        QCOMPARE(SpellChecker::availableLanguages({dir.path()}), QStringList());
    }
};

QTEST_MAIN(TestSpellChecker)
#include "test_spellchecker.moc"
