// A journal file whose text is stored as UTF-16 (SQLite's encoding pragma):
// every command reads and writes its text exactly, as in a UTF-8 file.
#include "core/entries/entrylistmodel.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString kAccents = u"Grüße, ελληνικά, 日本語, 😀 it's {x} \\ y"_s;
const QString kLines = u"Émile\r\nsecond line\nthird"_s;
const QString kEdited = u"édité: 𝄞 clef, 한국어, ✓"_s;

// Turns the folder's empty journal file into one that keeps its text as
// UTF-16: the encoding is chosen before any table, then the same schema.
void makeUtf16(JournalFolder& folder)
{
    const QString path = folder.databasePath();
    const QStringList schema = queryRows(
        path, u"SELECT sql FROM sqlite_master WHERE sql NOT NULL AND name NOT LIKE 'sqlite_%' "
              u"ORDER BY type = 'table' DESC, rowid"_s);
    const QString userVersion = queryRows(path, u"PRAGMA user_version"_s).value(0);
    const QString applicationId = queryRows(path, u"PRAGMA application_id"_s).value(0);
    // An empty file is a new database, its encoding still open.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    execSql(path, u"PRAGMA encoding = 'UTF-16le';"_s + schema.join(u";\n"_s)
                      + u";\nPRAGMA user_version = "_s + userVersion
                      + u";\nPRAGMA application_id = "_s + applicationId + u';');
}

// The bytes of a text in the file's encoding, as hex() gives them.
QString utf16Hex(const QString& text)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex().toUpper());
}

} // namespace

class TestFileEncoding : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void utf16JournalReadAndWrittenExactly()
    {
        JournalFolder folder;
        makeUtf16(folder);
        QCOMPARE(folder.rows(u"PRAGMA encoding"_s), QStringList{u"UTF-16le"_s});
        const qint64 id = folder.addJournal(u"Café Diary"_s);
        folder.addEntry(id, u"2021-08-31"_s, u"09:05:00"_s, kAccents);
        folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, kLines);
        LoadedMainWindow main(folder);
        QCOMPARE(main->Combo1->itemText(0), u"Café Diary"_s);

        main.openJournal(0, QString());
        const QStringList lines{u"8/31/2021|9:05:00 AM|"_s + kAccents,
                                u"8/31/2021|3:45:12 PM|"_s + kLines};
        QCOMPARE(main.lines(), lines);
        main.clickLine(0);
        QCOMPARE(main->paneText(),
                 u"9:05:00 AM\r\n"_s + kAccents + u"\r\n\r\n3:45:12 PM\r\n"_s + kLines
                     + u"\r\n\r\n"_s);

        main->Text2->setText(u"ελληνικά"_s);
        click(main->PushButton9);
        QCOMPARE(main.lines(), QStringList{lines.at(0)});
        main->Text2->setText(u"Émile"_s);
        click(main->PushButton9);
        QCOMPARE(main.lines(), QStringList{lines.at(1)});

        QTemporaryDir out;
        main.prompts.saveAnswers = {out.filePath(u"journal.txt"_s)};
        click(main->PushButton6);
        QCOMPARE(readBytes(out.filePath(u"journal.txt"_s)),
                 (u"Café Diary\r\n\r\n8/31/2021\r\n9:05:00 AM\r\n"_s + kAccents
                  + u"\r\n\r\n8/31/2021\r\n3:45:12 PM\r\n"_s + kLines + u"\r\n\r\n"_s)
                     .toUtf8());

        click(main->PushButton7);
        main.clickLine(0);
        bool edited = false;
        QTimer::singleShot(0, [&edited] {
            QWidget* shown = shownDialog("Form3");
            QVERIFY(shown);
            EntryDialogControls dialog(*shown);
            QCOMPARE(dialog.Text1->text(), kAccents);
            dialog.Text1->setText(kEdited);
            click(dialog.PushButton1);
            edited = !shown->isVisible();
        });
        click(main->PushButton5);
        QVERIFY(edited);
        QCOMPARE(main.prompts.messages(), QStringList{u"Done."_s});
        QCOMPARE(folder.rows(u"SELECT entry FROM Entries ORDER BY entry_time"_s),
                 (QStringList{kEdited, kLines}));
        // Stored as UTF-16, as the file's own encoding has it.
        QCOMPARE(folder.rows(u"SELECT hex(entry) FROM Entries ORDER BY entry_time"_s),
                 (QStringList{utf16Hex(kEdited), utf16Hex(kLines)}));
        QCOMPARE(main.lines(), (QStringList{u"8/31/2021|9:05:00 AM|"_s + kEdited, lines.at(1)}));
    }
};

QTEST_MAIN(TestFileEncoding)
#include "test_fileencoding.moc"
