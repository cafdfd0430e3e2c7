/*
 * Tests the tag panel and tag search through a main window loaded on a temporary journal folder.
 * fill adds three entries: two whose tags differ only in case, and one whose hash sits inside a
 * word or a link, so counting and searching must tell tags from text. The first test opens a
 * journal with a password and shows the tag list through its action. It then checks that tag
 * counts merge case and that no tag word lies as plain bytes in the database file. Clicking a tag
 * must fill the search field and filter the entries, and PushButton10 must empty the list. The
 * data-driven test searches phrases that mix tags and words.
 */
#include "gui/tags/tagpanel.h"
#include "support/fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {
// The tests expect only the first two entries to count as tagged, giving walk 2 and rain 1: in the
// third, the hash follows a letter or a slash.
void fill(JournalFolder& folder, qint64 journal)
{
    folder.addEntries(journal,
                      {{"2021-03-01", "08:00:00", "#Walk in the park"},
                       {"2021-03-02", "09:00:00", "#walk in #rain"},
                       {"2021-03-03", "10:00:00", "C# code, see example.org/#walk"}});
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestTagPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void tagsOfAJournalWithAPasswordStayInMemory()
    {
        JournalFolder folder;
        fill(folder, folder.addJournal(QStringLiteral("Secret"), QStringLiteral("pw")));
        LoadedMainWindow main(folder);
        main.openJournal(0, QStringLiteral("pw")); // its entries are encrypted now
        main.form().findChild<QAction*>(QStringLiteral("actionTags"))->trigger();
        auto* tags = main.form().findChild<TagPanel*>(QStringLiteral("tagList"));
        QVERIFY(tags->isVisible());
        // QTRY_COMPARE keeps running the event loop until the list matches or its timeout ends, so
        // a list filled after the action is triggered still passes.
        QTRY_COMPARE(tags->lines(),
                     (QStringList{QStringLiteral("#walk (2)"), QStringLiteral("#rain (1)")}));
        // The upper-case "Walk" is checked too, since the first entry spells it so; with the
        // journal encrypted, none of the words may appear in the file's raw bytes.
        for (const QByteArray& word : {QByteArray("walk"), QByteArray("rain"), QByteArray("Walk")})
            QVERIFY(!fileBytes(folder.databasePath()).contains(word));

        // Row 1 is "#rain (1)", the second of the lines compared above, so the click searches for
        // that tag alone.
        emit tags->itemClicked(tags->item(1));
        QCOMPARE(main->Text2->text(), QStringLiteral("#rain"));
        QCOMPARE(main.lines(), QStringList{QStringLiteral("3/2/2021|9:00:00 AM|#walk in #rain")});

        click(main->PushButton10);
        // After PushButton10 the panel shows no lines at all, not zero counts.
        QTRY_COMPARE(tags->lines(), QStringList{});
    }

    void searchTakesTagsBesideWords_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QStringList>("lines");
        const QString park = QStringLiteral("3/1/2021|8:00:00 AM|#Walk in the park");
        const QString rain = QStringLiteral("3/2/2021|9:00:00 AM|#walk in #rain");
        QTest::newRow("tag in any case") << QStringLiteral("#WALK") << QStringList{park, rain};
        QTest::newRow("tag and word") << QStringLiteral("#walk park") << QStringList{park};
        QTest::newRow("two tags") << QStringLiteral("#rain #walk") << QStringList{rain};
        QTest::newRow("no such tag") << QStringLiteral("#code") << QStringList{};
        QTest::newRow("hash inside a word is text")
            << QStringLiteral("C#")
            << QStringList{QStringLiteral("3/3/2021|10:00:00 AM|C# code, see example.org/#walk")};
    }

    void searchTakesTagsBesideWords()
    {
        QFETCH(QString, phrase);
        QFETCH(QStringList, lines);
        JournalFolder folder;
        fill(folder, folder.addJournal(QStringLiteral("Diary")));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        QCOMPARE(main.searchFor(phrase), lines);
    }
};

QTEST_MAIN(TestTagPanel)
#include "test_tagpanel.moc"
