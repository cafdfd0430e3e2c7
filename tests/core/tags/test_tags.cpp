/*
 * Tests the hashtag reader: which #words in free text count as tags, read from a QString and from
 * UTF-8 alike, how tags are counted per entry and ranked by use, and how a search phrase is split
 * into tags and the words left over.
 */
#include "core/tags/tags.h"

#include <QTest>

class TestTags : public QObject {
    Q_OBJECT

private slots:
    void inText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        // The text is taken as a char16_t literal, so non-ASCII and astral characters reach the
        // reader exactly as written.
        const auto row = [](const char* name, const char16_t* text, QStringList tags) {
            QTest::newRow(name) << QString::fromUtf16(text) << tags;
        };
        row("one", u"a walk #garden today", {QStringLiteral("garden")});
        row("at the start and end", u"#rain all day #Sun",
            {QStringLiteral("rain"), QStringLiteral("sun")});
        // Tags are folded to lower case and repeats are dropped, so three spellings give one tag.
        row("case folded, each once", u"#Rain and #RAIN and #rain", {QStringLiteral("rain")});
        row("unicode letters", u"#Été_2021 à #東京 #Öl",
            {QStringLiteral("été_2021"), QString::fromUtf16(u"東京"), QString::fromUtf16(u"öl")});
        // The combining accent stays as a separate code unit after "cafe". The tag is not composed
        // into a single é.
        row("combining mark", u"#cafe\u0301 ok", {QString::fromUtf16(u"cafe\u0301")});
        // The letter is a surrogate pair, and the tag must keep both halves.
        row("outside the basic plane", u"#𝒜lpha", {QString::fromUtf16(u"𝒜lpha")});
        row("ends at punctuation", u"(#work), #play. #fun!",
            {QStringLiteral("work"), QStringLiteral("play"), QStringLiteral("fun")});
        // A hash that follows a letter starts no tag, which is why "C#", "F#" and "x#y" give none.
        row("inside a word", u"C# and F# and x#y", {});
        row("link fragment", u"see https://example.org/page#section", {});
        row("after a quote", u"\"#quoted\" «#guillemet»",
            {QStringLiteral("quoted"), QStringLiteral("guillemet")});
        // Tags made only of digits are refused, while "#2021goals" below is accepted because
        // letters follow the digits.
        row("digits only", u"issue #42 and #2021", {});
        row("digits then letters", u"#2021goals", {QStringLiteral("2021goals")});
        row("lone and double hash", u"# heading ## two ##x", {});
        // The second hash directly follows the letter "a", so it starts no tag, just as in "x#y".
        row("tag glued to tag", u"#a#b", {QStringLiteral("a")});
        row("after a line break", u"first\n#second\t#third",
            {QStringLiteral("second"), QStringLiteral("third")});
        row("hyphen ends it", u"#well-being", {QStringLiteral("well")});
        row("empty", u"", {});
    }

    void inText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QCOMPARE(Tags::inText(text), tags);
        // Both readers must give the same list for every row, in the same order.
        QCOMPARE(Tags::inUtf8(text.toUtf8()), tags);
    }

    void countsEachEntryOnce()
    {
        Tags::Counts counts;
        counts.addText(u"#rain #Rain #walk");
        counts.addText(u"#walk again");
        counts.addText(u"#zoo #walk");
        counts.addText(u"#ant");
        // "walk" appears in three texts and counts 3. "rain" appears twice in one text but counts
        // 1, because each text counts a tag once.
        QCOMPARE(counts.count(QStringLiteral("walk")), 3);
        QCOMPARE(counts.count(QStringLiteral("rain")), 1);
        // "walk" comes first with 3 uses. The three tags used once follow alphabetically (ant,
        // rain, zoo), not in the order they were added (rain, zoo, ant).
        QCOMPARE(counts.byUse(),
                 (QStringList{QStringLiteral("walk"), QStringLiteral("ant"), QStringLiteral("rain"),
                              QStringLiteral("zoo")}));
    }

    void queryTakesTagsBesideWords_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("words");
        QTest::newRow("tag and word")
            << QStringLiteral("#Rain walk") << QStringList{QStringLiteral("rain")}
            << QStringLiteral("walk");
        // The words left between and around the tags are joined by single spaces, so the result is
        // "long walk".
        QTest::newRow("word between tags")
            << QStringLiteral("#a long walk #b")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("long walk");
        // With no tag found, the words keep the whole phrase, '#' included.
        QTest::newRow("no tag") << QStringLiteral("C# code") << QStringList{}
                                << QStringLiteral("C# code");
    }

    void queryTakesTagsBesideWords()
    {
        QFETCH(QString, phrase);
        QFETCH(QStringList, tags);
        QFETCH(QString, words);
        const Tags::Query query = Tags::parseQuery(phrase);
        QCOMPARE(query.tags, tags);
        QCOMPARE(query.words, words);
    }
};

QTEST_GUILESS_MAIN(TestTags)
#include "test_tags.moc"
