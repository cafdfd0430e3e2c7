#include "core/common/errorreport.h"
#include "core/store/schema.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "support/fixture.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

namespace {

// Another program on the journal database: the sqlite3 shell, fed line by line.
class SqliteShell {
public:
    explicit SqliteShell(const QString& path)
    {
        m_process.start(QStringLiteral("sqlite3"), {path});
    }
    ~SqliteShell()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Runs the statements and waits until the shell prints `done`.
    bool run(const QByteArray& statements, const QByteArray& done)
    {
        m_process.write(statements + "SELECT '" + done + "';\n");
        QByteArray seen;
        const QByteArray line = done + '\n';
        while (!seen.contains(line)) {
            if (!m_process.waitForReadyRead(5000))
                return false;
            seen += m_process.readAllStandardOutput();
        }
        return true;
    }

private:
    QProcess m_process;
};

// Fills the entry dialog once it shows and presses its save button. A dialog
// still open after the save gives its text to `kept` and is cancelled.
void saveWhenDialogOpens(bool& saved, const QString& text, QElapsedTimer& clock,
                         QString* kept = nullptr)
{
    QTimer::singleShot(0, [&saved, text, &clock, kept] {
        QWidget* shown = shownDialog("Form3");
        QVERIFY(shown);
        EntryDialogControls dialog(*shown);
        dialog.DateTimePicker1->setDate(QDate(2021, 8, 31));
        dialog.DateTimePicker2->setTime(QTime(15, 45, 12));
        dialog.Text1->setText(text);
        clock.start();
        click(dialog.PushButton1);
        saved = !shown->isVisible();
        if (!saved) {
            if (kept)
                *kept = dialog.Text1->text();
            click(dialog.PushButton2);
        }
    });
}

const QString kBusy = QStringLiteral(
    "The journal database is busy: another program is using it. Nothing was changed; "
    "try again in a moment. (database is locked)");

} // namespace

class TestLockedDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void saveWaitsReportsAndSucceedsOnceReleased_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::newRow("exclusive, readers shut out too") << QByteArray("BEGIN EXCLUSIVE;\n");
        QTest::newRow("immediate, writers shut out") << QByteArray("BEGIN IMMEDIATE;\n");
    }

    void saveWaitsReportsAndSucceedsOnceReleased()
    {
        QFETCH(QByteArray, lock);
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        folder.addEntry(id, QStringLiteral("2021-08-30"), QStringLiteral("09:00:00"),
                        QStringLiteral("earlier"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        SqliteShell shell(folder.databasePath());
        QVERIFY(shell.run(lock, "locked"));

        const QString text = QStringLiteral("it's kept\nwhole");
        QElapsedTimer clock;
        qint64 waited = -1;
        main.prompts.whileOpen = [&](const FakePrompts::Asked&) {
            waited = clock.elapsed();
            QVERIFY(shell.run("ROLLBACK;\n", "released"));
        };
        bool closed = false;
        QString kept;
        saveWhenDialogOpens(closed, text, clock, &kept);
        click(main->PushButton3);
        // Not stored: the dialog stayed open with the typed text.
        QVERIFY(!closed);
        QCOMPARE(kept, text);
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(main.prompts.asked[0].text,
                 procedureErrorText(kBusy, QStringLiteral("Form3.PushButton1_Click"), 104));
        QCOMPARE(main.prompts.asked[0].style, MessageStyle::Exclamation);
        QCOMPARE(main.prompts.asked[0].caption, QStringLiteral("Application Error"));
        QVERIFY2(waited >= 2500 && waited < 8000, qPrintable(QString::number(waited)));
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")),
                 QStringList{QStringLiteral("earlier")});
        QCOMPARE(JournalSchema::check(folder.databasePath()), QString());
        QCOMPARE(main.lines(), QStringList{QStringLiteral("8/30/2021|9:00:00 AM|earlier")});

        main.prompts.clear();
        main.prompts.whileOpen = nullptr;
        saveWhenDialogOpens(closed, text, clock);
        click(main->PushButton3);
        QVERIFY(closed);
        QCOMPARE(main.prompts.messages(), QStringList());
        QCOMPARE(folder.rows(QStringLiteral(
                     "SELECT entry_date, entry_time, entry FROM Entries ORDER BY entry_id")),
                 (QStringList{QStringLiteral("2021-08-30|09:00:00|earlier"),
                              u"2021-08-31|15:45:12|" + text}));
        QCOMPARE(main.lines(),
                 (QStringList{QStringLiteral("8/30/2021|9:00:00 AM|earlier"),
                              u"8/31/2021|3:45:12 PM|" + text}));
    }
};

QTEST_MAIN(TestLockedDatabase)
#include "test_lockeddatabase.moc"
