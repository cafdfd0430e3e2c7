/*
 * Tests how the main window starts: a missing journal database ends the start with one OK-only
 * message, and an unusable one is reported twice while the window still opens and the file is left
 * untouched. A working database lists its journals in name order and lays out the design controls
 * at their twip positions. A second instance is refused while a first one holds the lock in the
 * runtime folder. `FakePrompts` records every message box instead of showing it, and
 * `JournalFolder` and `LoadedMainWindow` supply a temporary database and a loaded window.
 */
#include "core/entries/entrylistmodel.h"
#include "gui/common/windowservices.h"
#include "support/fixture.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <csignal>

namespace {
// Opens with Truncate, so an existing file is overwritten, and an empty array leaves a zero-length
// file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Builds the same bytes on every run, so the "random" row always tests identical content. The
// modulo keeps each byte in 0..250; for example, i = 0 gives 13 and i = 1 gives 7932 % 251 = 151.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    return bytes;
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    // No database was created in the plain temporary folder, so `load()` must fail before the
    // window is shown and ask exactly one OK-only question naming the expected path.
    void missingDatabaseEndsWithMessage()
    {
        QTemporaryDir folder;
        FakePrompts prompts;
        MainWindow form(prompts, portablePaths(folder.path()));
        QVERIFY(!form.load());
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].text, folder.path() + u"/Journal.mdb not found.");
        QCOMPARE(prompts.asked[0].style, MessageStyle::OkOnly);
        QCOMPARE(prompts.asked[0].caption, QStringLiteral("Quillvane"));
        QVERIFY(!form.isVisible());
    }

    // Three kinds of unusable file: garbage bytes, a valid database that lacks the Entries table,
    // and a zero-length file.
    void unusableDatabaseReportsAndWindowStillComes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << QStringLiteral("random");
        QTest::newRow("no Entries table") << QStringLiteral("noentries");
        QTest::newRow("empty file") << QStringLiteral("empty");
    }

    void unusableDatabaseReportsAndWindowStillComes()
    {
        QFETCH(QString, kind);
        JournalFolder folder;
        if (kind == u"random") {
            writeFile(folder.databasePath(), randomBytes(8192));
        } else if (kind == u"empty") {
            writeFile(folder.databasePath(), QByteArray());
        } else {
            // The file stays a readable database but loses the qryJournals view and the Entries
            // table.
            folder.rows(QStringLiteral("DROP VIEW qryJournals"));
            folder.rows(QStringLiteral("DROP TABLE Entries"));
        }
        // The bytes are read before loading and compared at the end, so any write made while
        // startup reads the file fails the test.
        const QByteArray before = [&] {
            QFile file(folder.databasePath());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        // Unlike a missing file, an unusable one still lets `load()` succeed and shows the window.
        LoadedMainWindow main(folder);
        QVERIFY(main.loaded);
        QVERIFY(main.form().isVisible());
        const QStringList reports = main.prompts.messages();
        // Exactly two reports are expected, one from Form_Load and then one from listJournals,
        // each recognised by the location text it ends with.
        QCOMPARE(reports.size(), 2);
        QVERIFY2(reports[0].contains(u"\r\nin Inkwarden2021/08/31.Form1.Form_Load at line 106\r\r"),
                 qPrintable(reports[0]));
        // The report may begin with the full path or only mention the file name; either one
        // passes.
        QVERIFY2(reports[0].startsWith(folder.databasePath())
                     || reports[0].contains(u"Journal.mdb"),
                 qPrintable(reports[0]));
        QVERIFY(
            reports[1].contains(u"\r\nin Inkwarden2021/08/31.Form1.listJournals at line 114\r\r"));
        // Every box here is an exclamation with the "Application Error" caption, unlike the
        // OK-only box for a missing file.
        for (const FakePrompts::Asked& box : main.prompts.asked) {
            QCOMPARE(box.style, MessageStyle::Exclamation);
            QCOMPARE(box.caption, QStringLiteral("Application Error"));
        }
        // Listing failed, so no journal name reaches the combo box.
        QCOMPARE(main->Combo1->count(), 0);
        QFile file(folder.databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // Journals are added out of order, one with a password and one with an entry, to check both
    // the listing order and that each listed name keeps its own journal.
    void journalsListInNameOrderWithHiddenData()
    {
        JournalFolder folder;
        const qint64 b = folder.addJournal(QStringLiteral("b"));
        folder.addEntry(b, QStringLiteral("2021-03-04"), QStringLiteral("09:15:00"),
                        QStringLiteral("of b"));
        folder.addJournal(QStringLiteral("A"), QStringLiteral("secret"));
        folder.addJournal(QStringLiteral("c"));
        folder.addJournal(QStringLiteral("eve"));
        folder.addJournal(QStringLiteral("Émile"));
        LoadedMainWindow main(folder);
        QStringList names;
        for (int i = 0; i < main->Combo1->count(); ++i)
            names.append(main->Combo1->itemText(i));
        // The order ignores case, and "Émile" sorts among the e-names before "eve" because m
        // precedes v. "A" comes first even though it was added second.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c"),
                              QStringLiteral("Émile"), QStringLiteral("eve")}));
        // Each name keeps its own journal: "b" opens b's entries without a
        // password, "A" asks for its own.
        main.openJournal(1, QString());
        // Index 1 is "b" in the sorted list. Its entry of 2021-03-04 09:15:00 is shown as
        // month/day/year and a 12-hour time, and no prompt appears because b has no password.
        QCOMPARE(main.lines(), QStringList{QStringLiteral("3/4/2021|9:15:00 AM|of b")});
        QVERIFY(main.prompts.asked.isEmpty());
        // Index 0 is "A", whose password is "secret", so "wrong" yields exactly one message.
        main.openJournal(0, QStringLiteral("wrong"));
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
    }

    // A single journal checks the state right after startup: nothing is selected, the password box
    // is ready, and the three-column list is empty.
    void windowAfterStartup()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        QCOMPARE(main.form().windowTitle(), QStringLiteral("Quillvane"));
        QCOMPARE(main->Combo1->currentIndex(), -1);
        QCOMPARE(main->Combo1->currentText(), QString());
        QVERIFY(main->Text1->isEnabled());
        QCOMPARE(main->Text1->echoMode(), QLineEdit::Password);
        const QAbstractItemModel* model = main->ListView1->model();
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Date"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Time"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Entry"));
        // Column widths are given in twips and converted for the form's own screen, so the test
        // holds at any DPI.
        QCOMPARE(main->ListView1->header()->sectionSize(0), twipsToPixels(1200, &main.form()));
        QCOMPARE(main->ListView1->header()->sectionSize(1), twipsToPixels(1400, &main.form()));
        QCOMPARE(main->ListView1->header()->sectionSize(2), twipsToPixels(4400, &main.form()));
        QCOMPARE(main->ListView1->toolTip(),
                 QStringLiteral("Move | line to right and out of window to reveal full names."));
        QCOMPARE(main->Text1->accessibleName(), QStringLiteral("Password:"));
        QCOMPARE(main->Combo1->accessibleName(), QStringLiteral("Journal:"));
        // Maximize is removed while minimize stays.
        QVERIFY(!(main.form().windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(main.form().windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(main.prompts.asked.isEmpty());
    }

    // Each row holds a control name, its caption and a rectangle in twips. `geometry()` is
    // relative to the parent, so a rect such as ListView1's 240,300 is measured from that
    // control's parent and not from the window.
    void controlsAtDesignPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        auto row = [](const char* name, const char* caption, int l, int t, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                                << QRect(l, t, w, h);
        };
        row("Frame2", "Journal Management", 120, 120, 7800, 2835);
        row("Combo1", "", 1320, 300, 6105, 345);
        row("Text1", "", 1320, 750, 6105, 375);
        row("PushButton1", "New Journal", 1320, 1245, 3015, 405);
        row("PushButton7", "Open Journal", 4440, 1245, 3015, 405);
        row("PushButton10", "Close Journal", 1320, 1725, 3015, 405);
        row("PushButton8", "Rename Journal", 4440, 1710, 3015, 405);
        row("PushButton2", "Delete Journal", 1320, 2220, 3015, 405);
        row("PushButton6", "Export Journal", 4440, 2220, 3015, 405);
        row("Frame3", "Entries", 120, 3030, 7800, 3495);
        row("ListView1", "", 240, 300, 7290, 1695);
        row("PushButton3", "Add New Entry", 240, 2085, 2415, 405);
        row("PushButton4", "Delete Entry", 2760, 2085, 2265, 405);
        row("PushButton5", "Edit Selected Entry", 5160, 2085, 2370, 405);
        row("Frame4", "Search Entries", 240, 2565, 7290, 765);
        row("Text2", "", 240, 270, 5055, 345);
        row("PushButton9", "Search", 5400, 270, 1650, 345);
        row("Frame1", "Selected Entry Text", 120, 6600, 7800, 3015);
        row("txtJournal", "", 240, 300, 7335, 2535);
    }

    // Every control gets its geometry checked. Push buttons must also match the caption in bold
    // 11.25 pt Arial, and group boxes must match the title; rows with an empty caption for other
    // widgets check geometry only.
    void controlsAtDesignPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        JournalFolder folder;
        LoadedMainWindow main(folder);
        auto* control = main.form().findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(),
                 twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), control));
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), caption);
            QCOMPARE(button->font().family(), QStringLiteral("Arial"));
            QCOMPARE(button->font().pointSizeF(), 11.25);
            QVERIFY(button->font().bold());
        } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
            QCOMPARE(frame->title(), caption);
        }
        // The form size of 8040 by 9735 twips is checked again in every row.
        QCOMPARE(main.form().size(),
                 QSize(twipsToPixels(8040, &main.form()), twipsToPixels(9735, &main.form())));
    }

    // Runs the real built program as the first instance, so the lock is held by another process
    // rather than by this test.
    void secondInstanceIsRefusedUntilTheFirstDies()
    {
        // QUILLVANE_BINARY_DIR must point at the build tree; without it the existence check fails
        // at once.
        const QString binary =
            qEnvironmentVariable("QUILLVANE_BINARY_DIR") + QStringLiteral("/src/quillvane");
        QVERIFY(QFileInfo::exists(binary));
        JournalFolder firstFolder;
        // The binary is copied into a fresh journal folder and started from there.
        QVERIFY(QFile::copy(binary, firstFolder.path() + QStringLiteral("/quillvane")));
        QProcess first;
        first.start(firstFolder.path() + QStringLiteral("/quillvane"), {});
        QVERIFY(first.waitForStarted());
        const QString lockPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/quillvane.lock";
        // Waits up to 10 s for the first process to create its lock file before the second window
        // tries, so the refusal is not a race.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lockPath), 10000);

        {
            JournalFolder folder;
            FakePrompts prompts;
            // The second window uses a different journal folder and is still refused, so the lock
            // applies per runtime folder and not per journal folder.
            MainWindow second(prompts, portablePaths(folder.path()));
            QVERIFY(!second.load());
            QCOMPARE(prompts.messages(),
                     QStringList{QStringLiteral("Application is already running.")});
            QCOMPARE(prompts.asked[0].style, MessageStyle::OkOnly);
            QCOMPARE(prompts.asked[0].caption, QStringLiteral("Quillvane"));
        }

        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        // SIGKILL gives the process no chance to clean up, so its lock file remains.
        QVERIFY(first.waitForFinished());
        QVERIFY(QFileInfo::exists(lockPath)); // left behind by the killed process

        JournalFolder folder;
        // A third window loads with no prompt even though the stale lock file is still there, so a
        // file left by a dead process does not refuse the start.
        LoadedMainWindow third(folder);
        QVERIFY(third.loaded);
        QVERIFY(third.prompts.asked.isEmpty());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
