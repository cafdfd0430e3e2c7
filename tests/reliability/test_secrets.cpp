/*
 * Runs the helper program in a child process whose home and XDG folders all point into one private
 * temporary folder. It then checks three things: the exact sequence of lines the helper printed,
 * that both journals' password columns hold the same marker, and that neither password appears in
 * UTF-8 or UTF-16 in any file under the journal folder, the export folder or that home, or in the
 * child's standard output or error. A second test drives the main window in this process through
 * fake prompts to delete a journal, rename one, delete an entry and edit another. It then searches
 * the database file's raw bytes for each removed text.
 */
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QApplication>

#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Passed to the helper on its command line, then searched for in everything the run leaves behind.
const QString kPassword = QStringLiteral("Zephyr-7!quill");
// Stored verbatim through addJournalStoredAs, so the database starts out holding this password in
// the clear.
const QString kLegacyPassword = QStringLiteral("Legacy-Plain-9");

// Every file under the folders, by path.
QMap<QString, QByteArray> filesUnder(const QStringList& folders)
{
    // Keyed by path, so failures are reported in path order.
    QMap<QString, QByteArray> files;
    for (const QString& folder : folders) {
        // Hidden and System are added so dot files and special files are scanned as well;
        // directories themselves are skipped.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // An unreadable file reads as "<missing>", which holds neither password.
            files.insert(path, readBytes(path));
        }
    }
    return files;
}

// Where the password shows in the bytes, in UTF-8 or UTF-16, or empty.
QString traceOf(const QString& password, const QByteArray& bytes)
{
    // Two bytes per UTF-16 code unit, in the host's byte order; only that order is searched here.
    const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    // UTF-8 is tried first, so bytes that hold both forms report "UTF-8".
    if (bytes.contains(password.toUtf8()))
        return QStringLiteral("UTF-8");
    if (bytes.contains(utf16))
        return QStringLiteral("UTF-16");
    return {};
}

} // namespace

// Passwords typed through the real dialogs and boxes leave no trace in the
// database, the exports, the program's output or anything it writes.
class TestSecrets : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, giving this process its own runtime and config folders.
    void initTestCase() { isolateRuntimeDir(); }

    void typedPasswordsLeaveNoTrace()
    {
        JournalFolder folder;
        // A journal whose password an older file kept in the clear.
        folder.addJournalStoredAs(QStringLiteral("Legacy"), kLegacyPassword);
        // home stands in for every per-user location of the child; out receives the exports.
        QTemporaryDir home;
        QTemporaryDir out;
        // Owner-only access, since the child's XDG_RUNTIME_DIR points here and Qt expects that
        // folder to be private (0700).
        QVERIFY(QFile::setPermissions(home.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All five variables name the same folder, so whatever the child writes to its per-user
        // places ends up under home and is scanned below.
        for (const char* variable :
             {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            environment.insert(QString::fromLatin1(variable), home.path());
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.start(
            qEnvironmentVariable("QUILLVANE_BINARY_DIR") + u"/tests/reliability/reliability-helper",
            {QStringLiteral("secrets"), folder.path(), out.path(), kPassword, kLegacyPassword});
        // Waits up to 60 s; a hang or a crash fails the test here or on the exit code.
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 0);
        // Both streams are read only after the child has exited, so they hold everything it
        // printed.
        const QByteArray output = helper.readAllStandardOutput();
        const QByteArray errors = helper.readAllStandardError();

        // Empty lines are dropped and the rest must match this list exactly and in this order.
        QCOMPARE(
            QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts),
            (QStringList{
                QStringLiteral("box: Recovery Key"),
                QStringLiteral("journals: Legacy, Secret diary"),
                QStringLiteral("Secret diary: lines: "),
                QStringLiteral("lines: 8/31/2021|3:45:12 PM|Dear diary"),
                QStringLiteral("journals: Legacy, Renamed diary"), QStringLiteral("box: Done."),
                QStringLiteral("box: Done."), QStringLiteral("box: Invalid Password."),
                QStringLiteral("Renamed diary: lines: "), QStringLiteral("box: Recovery Key"),
                u"box: An older version of Quillvane kept the password of \"Legacy\" "
                u"in the file without protection, so anyone who had a copy of the "
                u"file may know it. Its entries are encrypted now; change the "
                u"password so that the old one opens nothing new."_s,
                u"box: The password of \"Legacy\" was changed. Its entries are encrypted "
                u"under a new key; the old password and the old recovery key open none of "
                u"them."_s,
                QStringLiteral("box: Recovery Key"), QStringLiteral("Legacy: lines: ")}));
        // Both passwords are kept only as the wraps of their journals' keys.
        QCOMPARE(folder.rows(QStringLiteral("SELECT password, length(key_wrap) FROM Journals")),
                 (QStringList{u"" + QString::fromUtf16(kCheckedByKeys) + u"|103",
                              u"" + QString::fromUtf16(kCheckedByKeys) + u"|103"}));

        // Scanned only after the child has exited, so every file it wrote is complete.
        QMap<QString, QByteArray> written = filesUnder({folder.path(), out.path(), home.path()});
        // The database must be among the scanned files, so the scan cannot pass by finding
        // nothing.
        QVERIFY(written.contains(folder.databasePath()));
        // The text export is checked byte for byte, CRLF line ends included.
        QCOMPARE(written.value(out.filePath(QStringLiteral("journal.txt"))),
                 QByteArray("Renamed diary\r\n\r\n8/31/2021\r\n3:45:12 PM\r\nDear diary\r\n\r\n"));
        QVERIFY(written.value(out.filePath(QStringLiteral("journal.doc"))).startsWith("{\\rtf1"));
        // The two output streams are added under labels, so the loop below checks them like files.
        written.insert(QStringLiteral("standard output"), output);
        written.insert(QStringLiteral("standard error"), errors);
        // Every file is checked against both passwords; a failure names the file, the password and
        // the encoding found.
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            for (const QString& password : {kPassword, kLegacyPassword})
                QVERIFY2(traceOf(password, it.value()).isEmpty(),
                         qPrintable(QStringLiteral("%1 holds %2 in %3")
                                        .arg(it.key(), password, traceOf(password, it.value()))));
    }

    // What the user deletes or replaces is overwritten in the file too.
    void removedTextsLeaveNoTrace()
    {
        JournalFolder folder;
        // The journal to be deleted, holding one entry whose text must vanish with it.
        const qint64 gone = folder.addJournal(QStringLiteral("Gone journal"));
        folder.addEntry(gone, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                        QStringLiteral("entry of a deleted journal"));
        // The journal that is kept: its 8/30 entry is deleted and its 9/1 entry is edited.
        const qint64 kept = folder.addJournal(QStringLiteral("Old name"));
        folder.addEntry(kept, QStringLiteral("2021-08-30"), QStringLiteral("10:00:00"),
                        QStringLiteral("entry of a deleted date"));
        folder.addEntry(kept, QStringLiteral("2021-09-01"), QStringLiteral("10:00:00"),
                        QStringLiteral("entry before its edit"));
        LoadedMainWindow main(folder);
        // The first journal of the box is the one the final checks expect to be gone ("Gone
        // journal").
        main.chooseJournal(0);
        // The queued Yes answers the delete confirmation.
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        click(main->PushButton2);
        // After the delete, index 0 is the remaining journal, which is renamed through the input
        // box answer.
        main.chooseJournal(0);
        main.prompts.inputAnswers = {QStringLiteral("New name")};
        click(main->PushButton8);
        // Opened with no password, matching a journal added without one.
        main.openJournal(0, QString());
        main.clickLine(0);
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        click(main->PushButton4);
        main.clickLine(0);
        // Queued before the click below, so it runs inside the entry dialog's modal loop. A
        // failing QVERIFY here only leaves the lambda.
        QTimer::singleShot(0, [] {
            QWidget* shown = shownDialog("Form3");
            QVERIFY(shown);
            EntryDialogControls dialog(*shown);
            dialog.Text1->setText(QStringLiteral("entry after its edit"));
            click(dialog.PushButton1);
        });
        click(main->PushButton5);
        // Only the edited entry remains, shown with its time formatted as 10:00:00 AM.
        QCOMPARE(main.lines(),
                 QStringList{QStringLiteral("9/1/2021|10:00:00 AM|entry after its edit")});
        // The rename went through inputBox, which messages() leaves out.
        QCOMPARE(main.prompts.messages().size(), 2); // the two questions

        // Read from disk after every change, so the check covers what the store actually wrote.
        const QByteArray file = readBytes(folder.databasePath());
        // The present texts must be found, so an unreadable file ("<missing>") cannot pass the
        // absence checks.
        QVERIFY(file.contains("New name") && file.contains("entry after its edit"));
        // Each removed text is searched only as plain bytes.
        for (const char* removed : {"Gone journal", "entry of a deleted journal", "Old name",
                                    "entry of a deleted date", "entry before its edit"})
            QVERIFY2(!file.contains(removed), removed);
    }
};

// Creates the QApplication and runs each private slot as a test.
QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
