/*
 * Drives the export command, PushButton6, end to end: the chosen journal, the password typed in
 * Text1 and the answer queued for the save prompt decide what file, if any, is written. The
 * extension of the chosen name picks the writer, case-insensitively, and an unknown extension
 * writes nothing. The last filter instead writes one Markdown note per day into a folder.
 * Refusals, cancels and failures must leave every earlier file and folder as it was, compared
 * through contentsOf, with the mouse pointer back to default. FileSizeLimit makes a disk-full
 * failure happen part-way through a write.
 */
#include "gui/common/prompts.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Every file and folder under dir, as relative paths.
QStringList contentsOf(const QString& dir)
{
    // Sorting makes the list independent of directory order, so two snapshots compare equal
    // whenever the same names exist; hidden entries are included so a leftover temporary file
    // would show.
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(dir).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// Writes beyond the limit fail with "File too large" while it holds: a disk
// that fills up part-way through a document, even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignoring SIGXFSZ turns a write past the limit into an error return instead of a signal
        // that ends the test process.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered; the hard limit stays as it was, so the destructor can
        // raise the soft limit again.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is restored before the signal disposition, so the signal stays ignored for as
        // long as the limit applies.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
};

const QString kDone = QStringLiteral("Done.");
// Shown instead of writing anything when the chosen name has no extension the export knows.
const QString kChooseExtension =
    QStringLiteral("Choose a file name ending in .txt, .doc, .md, .html, .pdf, .odt or .json.");

} // namespace

class TestExportCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void textExportHasTheExactBytes()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(u"Café Diary"_s, u"Secret"_s);
        folder.addJournal(u"Empty"_s);
        const QString unicode = u"Grüße, ελληνικά, 日本語, 😀 it's {x} \\ y"_s;
        // Entries are added out of order; the export lists them by date and then by time, each as
        // date, time and text lines, with CRLF between lines.
        folder.addEntry(diary, u"2021-09-01"_s, u"08:00:00"_s, u"Next day"_s);
        folder.addEntry(diary, u"2021-08-31"_s, u"15:45:12"_s,
                        u"Two lines\r\nof text\nand a third"_s);
        folder.addEntry(diary, u"2021-08-31"_s, u"09:05:00"_s, unicode);
        LoadedMainWindow main(folder);
        QTemporaryDir out;

        main.chooseJournal(0);
        main->Text1->setText(u"Secret"_s);
        main.prompts.saveAnswers = {out.filePath(u"journal.txt"_s)};
        click(main->PushButton6);

        // Line breaks inside an entry are written as stored, so the lone "\n" survives; the bytes
        // are UTF-8 with no byte-order mark.
        const QString expected = u"Café Diary\r\n\r\n"
                                 u"8/31/2021\r\n9:05:00 AM\r\n"_s
            + unicode
            + u"\r\n\r\n"
              u"8/31/2021\r\n3:45:12 PM\r\nTwo lines\r\nof text\nand a third\r\n\r\n"
              u"9/1/2021\r\n8:00:00 AM\r\nNext day\r\n\r\n";
        QCOMPARE(readBytes(out.filePath(u"journal.txt"_s)), expected.toUtf8());
        // Exactly two prompts are shown: the save dialog and the closing message.
        QCOMPARE(main.prompts.asked.size(), 2);
        const FakePrompts::Asked& dialog = main.prompts.asked[0];
        QCOMPARE(dialog.kind, u"save"_s);
        QCOMPARE(dialog.caption, u"Save File"_s);
        // The filter is label and pattern pairs separated by '|', with a trailing '|'; the last
        // pair's pattern is "/", the folder choice used in markdownFolderThroughTheRealDialog.
        QCOMPARE(dialog.filter,
                 u"Text File (*.txt)|*.txt|Word Files (*.doc)|*.doc|Markdown (*.md)|*.md|Web Page "
                 u"(*.html)|*.html|PDF (*.pdf)|*.pdf|OpenDocument Text (*.odt)|*.odt|Quillvane "
                 u"JSON (*.json)|*.json|Markdown Folder, a file a day|/|"_s);
        const FakePrompts::Asked& done = main.prompts.asked[1];
        QCOMPARE(done.text, kDone);
        QCOMPARE(done.style, MessageStyle::OkOnly);
        QCOMPARE(done.caption, applicationTitle());
        QCOMPARE(main->mousePointer().code(), WindowPointer::Default);

        // A journal without entries: its name and one empty line.
        main.prompts.clear();
        main.chooseJournal(1);
        main.prompts.saveAnswers = {out.filePath(u"empty.txt"_s)};
        click(main->PushButton6);
        // An empty journal still gets its name line and the blank line after it.
        QCOMPARE(readBytes(out.filePath(u"empty.txt"_s)), QByteArray("Empty\r\n\r\n"));
        QCOMPARE(main.prompts.messages(), QStringList{kDone});
    }

    void writerFollowsTheExtension_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("writer");
        QTest::newRow("upper-case TXT") << u"journal.TXT"_s << u"text"_s;
        QTest::newRow("mixed-case Doc") << u"journal.Doc"_s << u"word"_s;
        QTest::newRow("other extension") << u"journal.rtf"_s << u"none"_s;
        QTest::newRow("Markdown") << u"journal.md"_s << u"markdown"_s;
        QTest::newRow("upper-case JSON") << u"journal.JSON"_s << u"json"_s;
        QTest::newRow("PDF, written while the window answers") << u"journal.pdf"_s << u"pdf"_s;
        QTest::newRow("no dot") << u"journal"_s << u"none"_s;
        // A dot in a folder name gives no extension, because only the last path part counts;
        // my.docs is created so the earlier file can be written there.
        QTest::newRow("dot in a folder name") << u"my.docs/journal"_s << u"none"_s;
    }

    void writerFollowsTheExtension()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, writer);
        JournalFolder folder;
        const qint64 id = folder.addJournal(u"Plain"_s);
        folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, u"hello"_s);
        LoadedMainWindow main(folder);
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkpath(u"my.docs"_s));
        const QString path = out.filePath(fileName);
        // Each row starts from an earlier file at the target, so a writer that refuses can be seen
        // to leave it untouched.
        const QByteArray old("an earlier file\r\n");
        writeBytes(path, old);
        const QStringList before = contentsOf(out.path());

        main.chooseJournal(0);
        main.prompts.saveAnswers = {path};
        click(main->PushButton6);

        // The text writer uses M/d/yyyy and 12-hour time with CRLF; the Markdown writer below uses
        // the stored ISO date and 24-hour time with LF.
        const QByteArray text("Plain\r\n\r\n8/31/2021\r\n3:45:12 PM\r\nhello\r\n\r\n");
        if (writer == u"text") {
            QCOMPARE(readBytes(path), text);
        } else if (writer == u"markdown") {
            QCOMPARE(readBytes(path),
                     QByteArray("# Plain\n\n## 2021-08-31\n\n**15:45:12**\n\nhello\n"));
        } else if (writer == u"pdf") {
            QVERIFY(readBytes(path).startsWith("%PDF-"));
            // The PDF is written with owner-only permissions.
            QCOMPARE(fileMode(path), 0600);
        } else if (writer == u"json") {
            QVERIFY(readBytes(path).startsWith("{\"format\": \"Quillvane journals\""));
            QVERIFY(readBytes(path).contains("\"time\": \"15:45:12\", \"text\": \"hello\"}"));
        } else if (writer == u"word") {
            QCOMPARE(readBytes(path).left(6), QByteArray("{\\rtf1"));
            QVERIFY(readBytes(path).contains("3:45:12 PM\\par\r\nhello\\par\r\n"));
        } else {
            QCOMPARE(readBytes(path), old);
        }
        QCOMPARE(main.prompts.messages(),
                 QStringList{writer == u"none" ? kChooseExtension : kDone});
        // For every row, written or refused, the folder holds the same names as before, so no
        // temporary file is left behind.
        QCOMPARE(contentsOf(out.path()), before);
    }

    // The last file type of the real save dialog opens a folder chooser; each
    // day of the journal becomes a note in the folder chosen.
    void markdownFolderThroughTheRealDialog()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(u"Café Diary"_s, u"Secret"_s);
        folder.addEntry(id, u"2021-09-01"_s, u"08:00:00"_s, u"Next day"_s);
        folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, u"Two lines\r\nof text"_s);
        folder.addEntry(id, u"2021-08-31"_s, u"09:05:00"_s, u"Grüße 😀"_s);
        LoadedMainWindow main(folder);
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkpath(u"notes"_s));
        // The folder's mode is set to 0705 so the check at the end can show that the export keeps
        // it.
        QFile::setPermissions(out.filePath(u"notes"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                  | QFileDevice::ExeOther);

        main.chooseJournal(0);
        main->Text1->setText(u"Secret"_s);
        // With realSaveDialog the Qt dialog is shown, so the test answers it through whenModal
        // handlers instead of queued answers.
        main.prompts.realSaveDialog = true;
        QString chooserTitle;
        whenModal<QFileDialog>([&](QFileDialog& save) {
            save.setDirectory(out.path());
            // The chooser handler is registered before the file type changes: pressing End selects
            // the last filter, and the chooser then opens modally from inside the save dialog. The
            // predicate matches only a dialog in Directory mode, so the save dialog itself is not
            // taken.
            whenModal<QFileDialog>(
                [&](QFileDialog& chooser) {
                    chooserTitle = chooser.windowTitle();
                    chooser.setDirectory(out.path());
                    typeFileName(chooser, u"notes"_s);
                },
                [](const QFileDialog& shown) {
                    return shown.fileMode() == QFileDialog::Directory;
                });
            auto* types = save.findChild<QComboBox*>(u"fileTypeCombo"_s);
            QVERIFY(types);
            QTest::keyClick(types, Qt::Key_End);
        });
        click(main->PushButton6);

        QCOMPARE(chooserTitle, u"Markdown Folder, a file a day"_s);
        QCOMPARE(main.prompts.messages(), QStringList{kDone});
        const QString notes = out.filePath(u"notes"_s);
        // One file is written per day, named by its ISO date; within a day the entries follow
        // their times.
        QCOMPARE(contentsOf(notes), (QStringList{u"2021-08-31.md"_s, u"2021-09-01.md"_s}));
        // The front matter gives the date, the quoted journal name and the times; the CRLF inside
        // an entry is written as stored.
        QCOMPARE(readBytes(notes + u"/2021-08-31.md"_s),
                 u"---\ndate: 2021-08-31\njournal: \"Café Diary\"\ntimes: [\"09:05:00\", "
                 u"\"15:45:12\"]\n---\n## 09:05:00\n\nGrüße 😀\n\n## 15:45:12\n\nTwo lines\r\nof "
                 u"text\n\n"_s.toUtf8());
        QCOMPARE(readBytes(notes + u"/2021-09-01.md"_s),
                 QByteArray("---\ndate: 2021-09-01\njournal: \"Caf\xc3\xa9 Diary\"\ntimes: "
                            "[\"08:00:00\"]\n---\n## 08:00:00\n\nNext day\n\n"));
        QCOMPARE(fileMode(notes + u"/2021-08-31.md"_s), 0600);
        QCOMPARE(fileMode(notes + u"/2021-09-01.md"_s), 0600);
        // The folder the user chose keeps its own permissions.
        QCOMPARE(fileMode(notes), 0705);

        // A wrong password: no dialog, nothing written.
        main.prompts.clear();
        // "secret" differs from "Secret" only in case, and that is enough to refuse.
        main->Text1->setText(u"secret"_s);
        QVERIFY(QDir(out.path()).mkpath(u"other"_s));
        main.prompts.realSaveDialog = false;
        main.prompts.saveAnswers = {out.filePath(u"other"_s) + u'/'};
        click(main->PushButton6);
        QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
        // Only the password message is shown, so no save dialog opens and the folder answer with
        // its trailing '/' is never used.
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(contentsOf(out.filePath(u"other"_s)), QStringList());
    }

    void refusalsWriteNothing()
    {
        JournalFolder folder;
        folder.addJournal(u"Locked"_s, u"Secret"_s);
        LoadedMainWindow main(folder);
        // The window is activated so the focus check on Text1 can succeed.
        main.form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));
        QTemporaryDir out;
        const QString path = out.filePath(u"journal.txt"_s);

        main.prompts.saveAnswers = {path};
        click(main->PushButton6);
        // With no journal chosen the command stops before the save dialog.
        QCOMPARE(main.prompts.messages(), QStringList{u"Select Journal to export."_s});
        QCOMPARE(main.prompts.asked.size(), 1);

        main.prompts.clear();
        main.chooseJournal(0);
        main->Text1->setText(u"secret"_s);
        click(main->PushButton6);
        QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(QApplication::focusWidget(), main->Text1);

        // A cancelled dialog ends the command without a word.
        main.prompts.clear();
        // With no save answer queued, the save prompt is the only box and no message follows.
        main.prompts.saveAnswers.clear();
        main->Text1->setText(u"Secret"_s);
        click(main->PushButton6);
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(main.prompts.asked[0].kind, u"save"_s);

        QCOMPARE(contentsOf(out.path()), QStringList());
    }

    void emptyStoredPasswordExportsWhateverIsTyped()
    {
        JournalFolder folder;
        folder.addJournal(u"Open"_s);
        LoadedMainWindow main(folder);
        QTemporaryDir out;
        main.chooseJournal(0);
        // The journal has no stored password, so any text in Text1 is accepted.
        main->Text1->setText(u"anything at all"_s);
        main.prompts.saveAnswers = {out.filePath(u"open.txt"_s)};
        click(main->PushButton6);
        QCOMPARE(readBytes(out.filePath(u"open.txt"_s)), QByteArray("Open\r\n\r\n"));
        QCOMPARE(main.prompts.messages(), QStringList{kDone});
    }

    void readOnlyTargetIsReplaced()
    {
        JournalFolder folder;
        folder.addJournal(u"Open"_s);
        LoadedMainWindow main(folder);
        QTemporaryDir out;
        const QString path = out.filePath(u"journal.txt"_s);
        writeBytes(path, "an earlier, read-only file");
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        main.chooseJournal(0);
        main.prompts.saveAnswers = {path};
        click(main->PushButton6);

        QCOMPARE(readBytes(path), QByteArray("Open\r\n\r\n"));
        // The replaced file ends up writable by its owner, and no second file is left beside it.
        QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::WriteOwner));
        QCOMPARE(main.prompts.messages(), QStringList{kDone});
        QCOMPARE(contentsOf(out.path()), QStringList{u"journal.txt"_s});
    }

    void failedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("text file") << u"journal.txt"_s;
        QTest::newRow("word document") << u"journal.doc"_s;
    }

    void failedWriteKeepsTheOldFile()
    {
        QFETCH(QString, fileName);
        JournalFolder folder;
        const qint64 id = folder.addJournal(u"Long"_s);
        // 200,000 characters make a file well past the 64 KiB limit set below, so the write fails
        // part-way.
        folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, QString(200'000, u'x'));
        LoadedMainWindow main(folder);
        QTemporaryDir out;
        const QString path = out.filePath(fileName);
        const QByteArray old("an earlier file\r\n");
        writeBytes(path, old);

        main.chooseJournal(0);
        main.prompts.saveAnswers = {path};
        {
            // The limit holds only for the click; the test's own reads and checks after the block
            // run without it.
            FileSizeLimit limit(64 * 1024);
            click(main->PushButton6);
        }

        QCOMPARE(readBytes(path), old);
        QCOMPARE(contentsOf(out.path()), QStringList{fileName});
        QCOMPARE(main->mousePointer().code(), WindowPointer::Default);
        const QStringList messages = main.prompts.messages();
        QCOMPARE(messages.size(), 1);
        // asked[0] is the save dialog, so the report is the second box.
        const FakePrompts::Asked& report = main.prompts.asked[1];
        QCOMPARE(report.style, MessageStyle::Exclamation);
        QCOMPARE(report.caption, u"Application Error"_s);
        // The report starts with the path and the system's error text and also names the click
        // handler where the failure arose.
        QVERIFY2(report.text.startsWith(QString(u"Cannot save " + path + u": File too large\r\n")),
                 qPrintable(report.text));
        QVERIFY(report.text.contains(u"Form1.PushButton6_Click at line 124"));
    }

    void targetInAMissingFolderIsReported()
    {
        JournalFolder folder;
        folder.addJournal(u"Open"_s);
        LoadedMainWindow main(folder);
        QTemporaryDir out;
        // The folder in the path does not exist; the export neither creates it nor writes
        // anything.
        const QString path = out.filePath(u"no such folder/journal.doc"_s);

        main.chooseJournal(0);
        main.prompts.saveAnswers = {path};
        click(main->PushButton6);

        QCOMPARE(contentsOf(out.path()), QStringList());
        QCOMPARE(main->mousePointer().code(), WindowPointer::Default);
        const QStringList messages = main.prompts.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(QString(u"Cannot save " + path + u": ")),
                 qPrintable(messages[0]));
        QVERIFY(messages[0].contains(u"Form1.PushButton6_Click at line 124"));
        QCOMPARE(main.prompts.asked[1].style, MessageStyle::Exclamation);
    }

    void failedQueryEndsTheCommand()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(u"Open"_s);
        folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, u"hello"_s);
        LoadedMainWindow main(folder);
        // Dropping the view qryJournals after the window has loaded makes the export's query fail.
        folder.rows(u"DROP VIEW qryJournals"_s);
        QTemporaryDir out;

        main.chooseJournal(0);
        main.prompts.saveAnswers = {out.filePath(u"journal.txt"_s)};
        click(main->PushButton6);

        const QStringList messages = main.prompts.messages();
        QCOMPARE(messages.size(), 1);
        // The reported location differs from the one given for write failures, and no file is
        // created even though a save answer was queued.
        QVERIFY2(messages[0].contains(u"Form1.PushButton6_Click at line 118"),
                 qPrintable(messages[0]));
        QCOMPARE(main.prompts.asked.last().caption, u"Application Error"_s);
        QCOMPARE(contentsOf(out.path()), QStringList());
        QCOMPARE(main->mousePointer().code(), WindowPointer::Default);
    }
};

QTEST_MAIN(TestExportCommand)
#include "test_exportcommand.moc"
