/*
 * Kills a separate writer process with SIGKILL at random moments while it adds entries to one
 * journal. After each kill it checks that the program still starts, the schema check passes, and
 * every stored entry is exactly the one its index generates. It also checks that every entry the
 * writer reported saved is present under its entry_id. Saved accumulates the writer's reports
 * across all kills. The seed is logged so the delays of a failing run are known.
 */
#include "core/store/schema.h"
#include "crashentry.h"
#include "support/fixture.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>

namespace {

QString helperPath()
{
    return qEnvironmentVariable("QUILLVANE_BINARY_DIR")
        + QStringLiteral("/tests/reliability/reliability-helper");
}

// index -> entry_id of every entry whose insert returned in the writer.
using Saved = QMap<qint64, qint64>;

// The writer prints one index and entry_id per saved entry. Lines without exactly two
// space-separated fields, such as ready, are skipped, and a repeated index overwrites the earlier
// one.
void readSaved(const QByteArray& output, Saved& saved)
{
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            saved.insert(fields[0].toLongLong(), fields[1].toLongLong());
    }
}

// peek leaves the output unread, so readAllStandardOutput still sees every report later. Because
// it always looks at the first 64 bytes, ready must appear near the start. Gives up after 10 s
// without output.
bool waitForReady(QProcess& writer)
{
    QByteArray seen;
    while (!seen.contains("ready\n")) {
        if (!writer.waitForReadyRead(10000))
            return false;
        seen += writer.peek(64);
    }
    return true;
}

// Every stored entry is whole, and every entry whose save returned is there.
void checkEntries(JournalFolder& folder, const Saved& saved, int kills)
{
    // Maps each stored entry_id back to the index recovered from the entry's own text.
    QMap<qint64, qint64> stored; // entry_id -> index
    const QStringList rows =
        folder.rows(QStringLiteral("SELECT entry_id, entry_date, entry_time, entry FROM Entries"));
    for (const QString& row : rows) {
        const QStringList fields = row.split(u'|');
        QCOMPARE(fields.size(), 4);
        const qint64 index = crashEntryIndex(fields[3]);
        // A negative index means the text is not any generated entry, such as a torn write.
        QVERIFY2(index >= 0, qPrintable(fields[3].left(40)));
        const CrashEntry expected = crashEntry(index);
        QCOMPARE(fields[1], expected.date);
        QCOMPARE(fields[2], expected.time);
        QVERIFY2(fields[3] == expected.text,
                 qPrintable(QStringLiteral("entry %1 differs").arg(index)));
        stored.insert(fields[0].toLongLong(), index);
    }
    // Every reported save must be stored under the same entry_id it was given.
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        QVERIFY2(stored.value(it.value(), -1) == it.key(),
                 qPrintable(QStringLiteral("saved entry %1 is missing").arg(it.key())));
    // A save may have committed while its writer was killed before it printed.
    QVERIFY(stored.size() - saved.size() <= kills);
}

// A fresh window must load this database with no message shown.
void checkProgramStarts(JournalFolder& folder)
{
    FakePrompts prompts;
    MainWindow form(prompts, portablePaths(folder.path()));
    QVERIFY(form.load());
    QCOMPARE(prompts.messages(), QStringList());
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void killedWriterLosesNothingSaved()
    {
        JournalFolder folder;
        const qint64 journal = folder.addJournal(QStringLiteral("Crash"));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("kill moments from seed %u", seed);
        Saved saved;
        int hotJournals = 0;
        // Twenty kills, and more while too few fell inside a transaction: on a
        // busy machine the writer spends more of its time between saves.
        int kill = 1;
        for (; kill <= 20 || (hotJournals < 5 && kill <= 60); ++kill) {
            QProcess writer;
            writer.start(helperPath(),
                         {QStringLiteral("write"), folder.databasePath(), QString::number(journal),
                          QString::number(kill * 1000000LL)});
            // The kill delay is counted from the writer's ready line.
            QVERIFY(waitForReady(writer));
            if (kill == 1) {
                // The writer holds the program's own instance lock.
                FakePrompts prompts;
                MainWindow second(prompts, portablePaths(folder.path()));
                // While the writer runs, a second window must refuse to load and show the
                // already-running message.
                QVERIFY(!second.load());
                QCOMPARE(prompts.messages(),
                         QStringList{QStringLiteral("Application is already running.")});
            }
            // Waits a random 0 to 249 ms after ready before the kill.
            QThread::msleep(random.bounded(250));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            // CrashExit confirms that the kill, not a normal exit, ended the writer.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            readSaved(writer.readAllStandardOutput(), saved);
            // Checked before anything reopens the database. A file beside it ending in -journal
            // shows the kill fell inside a transaction.
            if (QFileInfo::exists(folder.databasePath() + u"-journal"))
                ++hotJournals;

            checkProgramStarts(folder);
            QCOMPARE(JournalSchema::check(folder.databasePath()), QString());
            checkEntries(folder, saved, kill);
            // Stops at the first failure so later kills don't pile up on a broken database.
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%lld entries saved, %d of %d kills left a hot journal",
              static_cast<long long>(saved.size()), hotJournals, kill - 1);
        QVERIFY(saved.size() >= 20);
        QVERIFY(hotJournals >= 5); // most kills fell inside a transaction
    }
};

QTEST_MAIN(TestCrashSafety)
#include "test_crashsafety.moc"
