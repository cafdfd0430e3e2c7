// The program killed while a user types in the entry dialog: the next start
// offers the draft back, in its journal, with its date and time, holding every
// word typed more than 3 s before the kill; a journal with a password's draft
// is ciphertext in the file.
#include "core/store/textforms.h"
#include "gui/common/windowservices.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QString helperPath()
{
    return qEnvironmentVariable("QUILLVANE_BINARY_DIR")
        + QStringLiteral("/tests/reliability/reliability-helper");
}

// Runs the typing helper and kills it `killAfterMs` after the dialog showed.
// Returns the last word the helper said it typed more than 3 s before the
// kill (-1 for none).
int typeAndKill(const QString& folder, const QString& password, int killAfterMs)
{
    QProcess helper;
    // The helper types into the entry dialog of Diary and reports each word. A dash stands for no
    // password.
    helper.start(helperPath(),
                 {u"type"_s, folder, u"Diary"_s, password.isEmpty() ? u"-"_s : password});
    QElapsedTimer clock;
    QByteArray pending;
    QList<qint64> typedAt; // word -> when its report arrived
    bool ready = false;
    // A partial line waits in pending until its newline arrives. The clock starts at ready, and
    // the nth typed line records, in ms, when word n was reported.
    const auto readLines = [&] {
        pending += helper.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "ready") {
                ready = true;
                clock.start();
            } else if (line.startsWith("typed ")) {
                typedAt.append(clock.elapsed());
            }
        }
    };
    while (!ready && helper.waitForReadyRead(20000))
        readLines();
    // Returns -2 when ready never arrived, kept apart from -1 for no word old enough.
    if (!ready)
        return -2;
    // Polls every 20 ms so each report's arrival time stays close to when it was sent, up to the
    // kill.
    while (clock.elapsed() < killAfterMs) {
        helper.waitForReadyRead(20);
        readLines();
    }
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    const qint64 killedAt = clock.elapsed();
    helper.waitForFinished(10000);
    int lastKept = -1;
    // A word is kept if it was reported more than 3000 ms before the kill. For example, killed at
    // 5000 with reports at 1000, 1900 and 2100, lastKept is 1.
    for (int word = 0; word < typedAt.size(); ++word)
        if (typedAt[word] < killedAt - 3000)
            lastKept = word;
    return lastKept;
}

// Rebuilds the typed text up to word last, each word followed by a space: 1 gives "word0 word1 ".
QString wordsUpTo(int last)
{
    QString words;
    for (int word = 0; word <= last; ++word)
        words += u"word%1 "_s.arg(word);
    return words;
}

} // namespace

class TestDraftCrash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void killedWhileTypingOffersTheDraft_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << QString();
        QTest::newRow("password") << u"pw"_s;
    }
    void killedWhileTypingOffersTheDraft()
    {
        QFETCH(QString, password);
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill moments from seed %u", seed);
        QRandomGenerator random(seed);
        JournalFolder folder;
        if (password.isEmpty()) {
            folder.addJournal(u"Diary"_s);
        } else {
            JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
            // A password journal is stored with its check text and the stored form of new keys.
            folder.store().insertJournal(u"Diary"_s, QString::fromUtf16(kCheckedByKeys),
                                         keys.stored);
        }
        // Two rounds on one folder. Each restore removes the draft, so the second round starts
        // with none.
        for (int kill = 0; kill < 2; ++kill) {
            // The kill comes 3500 to 6999 ms after ready, so at least one word can be older than 3
            // s.
            const int lastKept = typeAndKill(folder.path(), password, 3500 + random.bounded(3500));
            QVERIFY2(lastKept >= 0, "the helper typed nothing in time");
            const QString kept = wordsUpTo(lastKept);
            const QStringList draft =
                folder.rows(u"SELECT entry_date, entry_time, typeof(entry) FROM Drafts"_s);
            // Exactly one draft row, stored as text for a plain journal and as a blob for a
            // password journal.
            QCOMPARE(draft.size(), 1);
            const QStringList fields = draft[0].split(u'|');
            QCOMPARE(fields[2], password.isEmpty() ? u"text"_s : u"blob"_s);
            if (!password.isEmpty())
                QVERIFY(!readBytes(folder.databasePath()).contains("word0 word1"));

            LoadedMainWindow main(folder);
            QVERIFY(main.loaded);
            // The queued Yes answers the restore question with Restore.
            main.prompts.messageAnswers = {MessageAnswer::Yes};
            QString restored;
            // Captures the restored text when the entry dialog opens, then cancels it.
            whenModal<QWidget>(
                [&](QWidget& modal) {
                    EntryDialogControls dialog(modal);
                    restored = dialog.Text1->text();
                    click(dialog.PushButton2); // a cancel on purpose: the draft goes
                },
                [](const QWidget& modal) { return modal.objectName() == u"Form3"; });
            QTRY_VERIFY(!main.prompts.asked.isEmpty());
            const TextForms& forms = TextForms::system();
            // The question names the journal and shows the stored date and time in the system's
            // text forms.
            QCOMPARE(main.prompts.asked[0].text,
                     u"Quillvane stopped while an entry was being written; its text was kept as "
                     "a draft.\n\nJournal: Diary\nDate: %1\nTime: %2\n\nRestore the draft, or "
                     "discard it?"_s.arg(forms.storedDateText(fields[0]),
                                         forms.storedTimeText(fields[1])));
            QCOMPARE(main.prompts.asked[0].style, MessageStyle::RestoreDiscard);
            if (kill == 0 && password.isEmpty()) {
                // Only on the first plain round: a real message box checks the Restore and Discard
                // labels and Restore as the default, then saves a screenshot.
                const auto box = makeMessageBox(&main.form(), main.prompts.asked[0].text,
                                                MessageStyle::RestoreDiscard, QString());
                QCOMPARE(box->button(QMessageBox::Yes)->text(), u"Restore"_s);
                QCOMPARE(box->button(QMessageBox::No)->text(), u"Discard"_s);
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
                box->show();
                screenshot(box.get(), u"draft-offered.png"_s);
            }
            if (!password.isEmpty()) {
                // For a password journal, the second message asks for the password, and the draft
                // only opens after the journal does.
                QCOMPARE(main.prompts.messages().value(1),
                         u"Type the password of \"Diary\" and click Open Journal: the draft "
                         "opens with the journal."_s);
                main.openJournal(0, password);
            }
            QTRY_VERIFY(!restored.isEmpty());
            // The restored text may hold more words than kept, but it must start with every word
            // reported more than 3 s before the kill.
            QVERIFY2(restored.startsWith(kept),
                     qPrintable(u"kept up to word %1, restored: %2"_s.arg(lastKept).arg(
                         restored.right(60))));
            // No draft remains for the next round.
            QCOMPARE(folder.rows(u"SELECT count(*) FROM Drafts"_s), QStringList{u"0"_s});
        }
    }

    void discardRemovesTheDraft()
    {
        JournalFolder folder;
        const qint64 journal = folder.addJournal(u"Diary"_s);
        // A draft is written straight to the store, as a crash would leave it.
        folder.store().keepDraft(DraftRow{0, journal, 0, u"2026-12-14"_s, u"23:02:00"_s, {}},
                                 u"left behind"_s);
        LoadedMainWindow main(folder);
        QTRY_COMPARE(main.prompts.asked.size(), 1); // none queued: Discard
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Drafts"_s), QStringList{u"0"_s});
        // Discarding adds no entry to the list.
        QCOMPARE(main.lines(), QStringList());
    }
};

QTEST_MAIN(TestDraftCrash)
#include "test_draftcrash.moc"
