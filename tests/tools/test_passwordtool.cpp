/*
 * Tests the tool's passwd and recover commands. Each test runs the tool as a child process, feeds
 * it answers on standard input, then reads the journal database directly. The helpers below build
 * a journal with keys and entries, read its stored wraps and entry ciphertexts through SQL, and
 * open the entries again from a file path with a password. Tests check the exit code, the exact
 * output, and that a refused command leaves the file byte for byte unchanged. A password change
 * must seal every entry under a fresh data key, and a kill at any moment must leave exactly one
 * working password.
 */
#include "core/crypto/journalcrypto.h"
#include "support/files.h"
#include "support/fixture.h"
#include "toolprocess.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <optional>

namespace {
// Every helper looks a journal up by this name, so tests that use the helpers must create their
// journal as kName.
const QString kName = QStringLiteral("Diary");

// A journal with keys under `password` and three entries sealed to its key.
QString addKeyedJournal(JournalFolder& folder, const QString& password)
{
    // createKeys gives the wraps to store in the row (keys.stored) and the recovery key that is
    // shown once. The password column gets kCheckedByKeys rather than the password.
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
    const qint64 id =
        folder.store().insertJournal(kName, QString::fromUtf16(kCheckedByKeys), keys.stored);
    // A non-ASCII text and a CRLF text check that rewrapping and re-encryption give back every
    // character exactly.
    folder.addEntry(id, QStringLiteral("2024-01-02"), QStringLiteral("08:00:00"),
                    QStringLiteral("Frühstück"));
    folder.addEntry(id, QStringLiteral("2024-01-03"), QStringLiteral("09:15:00"),
                    QStringLiteral("two\r\nlines"));
    // The recovery key is returned so that keysThatDoNotRecover can change one character of it or
    // replace it.
    return keys.recoveryKey;
}

// hex() brings the blob out as text through rows(). value(0) takes the first row, so this assumes
// the folder holds one journal; with no row it yields an empty array.
QByteArray passwordWrap(JournalFolder& folder)
{
    return QByteArray::fromHex(
        folder.rows(QStringLiteral("SELECT hex(key_wrap) FROM Journals")).value(0).toLatin1());
}

// True only if the current password wrap unwraps; the data key itself is dropped.
bool opensWith(JournalFolder& folder, const QString& password)
{
    return JournalCrypto::unwrapWithPassword(passwordWrap(folder), password).has_value();
}

// Ordered by entry_id so that two snapshots can be compared index by index.
QStringList ciphertexts(JournalFolder& folder)
{
    return folder.rows(QStringLiteral("SELECT hex(entry) FROM Entries ORDER BY entry_id"));
}

// The entry texts of a journal file as the password opens them; nothing when
// it opens nothing.
std::optional<QStringList> textsOpenedWith(const QString& databasePath, const QString& password)
{
    // A store of its own, opened on the path, reads what the tool wrote to disk rather than what
    // the folder's store holds.
    JournalStore store;
    store.open(databasePath);
    // journalNamed's optional is dereferenced unchecked, so the journal must exist.
    const JournalRow journal = *store.journalNamed(kName);
    std::optional<JournalCrypto::SecretBytes> dataKey =
        JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, password);
    // A wrong password gives nullopt, which differs from a journal that opens with no entries (an
    // empty list).
    if (!dataKey)
        return std::nullopt;
    // The store holds the data key from here on, and forEachEntry uses it, so row.entry is
    // compared as plain text.
    store.holdKey(journal, std::move(*dataKey));
    QStringList texts;
    store.forEachEntry(journal.id, [&](const EntryRow& row) {
        texts.append(row.entry);
        // Returning true keeps the iteration going over every entry.
        return true;
    });
    return texts;
}

// The data key that a password unwraps from a journal file (a copy, say).
std::optional<JournalCrypto::SecretBytes> dataKeyIn(const QString& databasePath,
                                                    const QString& password)
{
    // Unlike passwordWrap, this queries a file by path, so it can read a copy that no
    // JournalFolder manages.
    return JournalCrypto::unwrapWithPassword(
        QByteArray::fromHex(
            queryRows(databasePath, QStringLiteral("SELECT hex(key_wrap) FROM Journals"))
                .value(0)
                .toLatin1()),
        password);
}

// Both passwd and recover print this after giving new keys. Callers match it with startsWith
// because the new key follows it.
const QString kNewKeySaid =
    QStringLiteral("Its entries are encrypted under a new key; the old password and the old "
                   "recovery key open none of them.\nNew recovery key: ");

// The recovery key that the tool's output shows after a password change.
QString shownRecoveryKey(const QString& out)
{
    // One group of five, then six more after hyphens: seven groups in all. The expression is
    // static, so it is compiled once.
    static const QRegularExpression key(
        QStringLiteral("New recovery key: ([0-9A-Z]{5}(-[0-9A-Z]{5}){6})\n"));
    // captured(1) is the key without its newline. It is an empty string when nothing matches, and
    // an empty key then fails to unwrap.
    return key.match(out).captured(1);
}
} // namespace

// quillvane-db passwd and recover: a new password wraps the same data key.
class TestPasswordTool : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test function.
    void initTestCase() { isolateRuntimeDir(); }

    void recoveryKeyOpensAForgottenJournal()
    {
        JournalFolder folder;
        QStringList lines;
        QString recoveryKey;
        {
            LoadedMainWindow main(folder);
            // The handler must be registered before the click below that shows the dialog.
            whenDialogShown<NewJournalControls>("Form2", [&](NewJournalControls& dialog) {
                dialog.Text1->setText(kName);
                dialog.Text2->setText(QStringLiteral("Forgotten"));
                dialog.Text3->setText(QStringLiteral("Forgotten"));
                click(dialog.PushButton1);
            });
            click(main->PushButton1);
            // Creating a keyed journal shows exactly one recovery key.
            QCOMPARE(main.prompts.recoveryKeys.size(), 1);
            recoveryKey = main.prompts.recoveryKeys[0];
            const qint64 id = folder.rows(QStringLiteral("SELECT journal_id FROM Journals"))
                                  .value(0)
                                  .toLongLong();
            folder.addEntry(id, QStringLiteral("2024-03-04"), QStringLiteral("07:00:00"),
                            QStringLiteral("Ça va"));
            folder.addEntry(id, QStringLiteral("2024-03-05"), QStringLiteral("21:30:00"),
                            QStringLiteral("evening"));
            // The decrypted lines are taken now, while the window is loaded, to compare after
            // recovery. The block ends and the window closes before the tool runs.
            main.openJournal(0, QStringLiteral("Forgotten"));
            lines = main.lines();
            QCOMPARE(lines.size(), 2);
        }
        // The recovery key is given in lower case to show that case is ignored, followed by the
        // new password twice.
        const ToolResult recovered =
            runTool({QStringLiteral("recover"), folder.databasePath(), kName},
                    recoveryKey.toLower() + u"\nRemembered\nRemembered\n");
        QCOMPARE(recovered.err, QString());
        QVERIFY2(
            recovered.out.startsWith(kName + u" opens with the new password now.\n" + kNewKeySaid),
            qPrintable(recovered.out));
        QCOMPARE(recovered.exitCode, 0);
        const QByteArray recoveryWrap = QByteArray::fromHex(
            folder.rows(QStringLiteral("SELECT hex(recovery_wrap) FROM Journals"))
                .value(0)
                .toLatin1());
        // The recovery wrap was replaced: the old recovery key no longer opens it, and only the
        // key shown in the output does.
        QVERIFY(!JournalCrypto::unwrapWithRecoveryKey(recoveryWrap, recoveryKey));
        QVERIFY(
            JournalCrypto::unwrapWithRecoveryKey(recoveryWrap, shownRecoveryKey(recovered.out)));
        LoadedMainWindow main(folder);
        main.openJournal(0, QStringLiteral("Forgotten"));
        // The old password gives exactly one error message.
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        main.openJournal(0, QStringLiteral("Remembered"));
        // The count stays at 1, so the new password added no message and opened the journal.
        QCOMPARE(main.prompts.messages().size(), 1);
        QCOMPARE(main.lines(), lines);
    }

    void keysThatDoNotRecover_data()
    {
        QTest::addColumn<bool>("mistyped");
        QTest::addColumn<QString>("said");
        QTest::newRow("one character changed")
            << true << QStringLiteral("That recovery key is mistyped: check it and try again.\n");
        QTest::newRow("another journal's key")
            << false << QStringLiteral("That is not the recovery key of this journal.\n");
    }

    void keysThatDoNotRecover()
    {
        QFETCH(bool, mistyped);
        QFETCH(QString, said);
        JournalFolder folder;
        // A mistyped key has its second character flipped: '7' becomes '8' and anything else
        // becomes '7', so it always differs. The other case uses a well-formed key of no journal
        // of this file.
        QString key = addKeyedJournal(folder, QStringLiteral("pw"));
        if (mistyped)
            key[1] = key[1] == u'7' ? u'8' : u'7';
        else
            key = JournalCrypto::newRecoveryKey();
        // The raw bytes before the run, used to prove that the refusal wrote nothing.
        const QByteArray before = readBytes(folder.databasePath());
        const ToolResult result = runTool({QStringLiteral("recover"), folder.databasePath(), kName},
                                          key + u"\nnew\nnew\n");
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, said);
        QCOMPARE(result.out, QString());
        QCOMPARE(readBytes(folder.databasePath()), before);
    }

    // A new password gets new keys: a copy of the file from before the change,
    // with the old password, opens none of the entries the file holds now.
    void passwdRotatesTheKeys()
    {
        JournalFolder folder;
        addKeyedJournal(folder, QStringLiteral("Old"));
        const QStringList entries = ciphertexts(folder);
        const QByteArray before = readBytes(folder.databasePath());
        const QString olderCopy = folder.path() + u"/older-copy.mdb";
        writeBytes(olderCopy, before);
        const QStringList arguments{QStringLiteral("passwd"), folder.databasePath(), kName};
        // "old" differs from "Old" only in case, so passwords are case-sensitive.
        const ToolResult wrong = runTool(arguments, QStringLiteral("old\nNew\nNew\n"));
        QCOMPARE(wrong.exitCode, 1);
        QCOMPARE(wrong.err, QStringLiteral("That password is wrong. Nothing was changed.\n"));
        // A wrong current password leaves the file byte for byte as it was.
        QCOMPARE(readBytes(folder.databasePath()), before);

        const ToolResult changed = runTool(arguments, QStringLiteral("Old\nNew\nNew\n"));
        QCOMPARE(changed.exitCode, 0);
        QVERIFY2(
            changed.out.startsWith(u"The password of " + kName + u" was changed.\n" + kNewKeySaid),
            qPrintable(changed.out));
        QVERIFY(!opensWith(folder, QStringLiteral("Old")));
        // Both original texts open under the new password, in entry order.
        QCOMPARE(textsOpenedWith(folder.databasePath(), QStringLiteral("New")),
                 std::optional(
                     QStringList{QStringLiteral("Frühstück"), QStringLiteral("two\r\nlines")}));

        const QStringList now = ciphertexts(folder);
        // Re-encryption keeps every entry: the count is the same.
        QCOMPARE(now.size(), entries.size());
        // The old data key, taken from the copy made before the change.
        const std::optional<JournalCrypto::SecretBytes> oldKey =
            dataKeyIn(olderCopy, QStringLiteral("Old"));
        QVERIFY(oldKey);
        // Each row joins its columns with '|': journal id, date, time and the hex sync id. These
        // are what decryptEntry is given besides the key.
        const QStringList places =
            folder.rows(QStringLiteral("SELECT e.journal_id, e.entry_date, e.entry_time, "
                                       "hex(j.sync_id) FROM Entries e JOIN SyncJournals j "
                                       "USING (journal_id) ORDER BY e.entry_id"));
        for (qsizetype i = 0; i < now.size(); ++i) {
            // Each ciphertext changed under the new key.
            QVERIFY(now[i] != entries[i]);
            // bound to the journal's sync id, key version 2
            QVERIFY2(now[i].startsWith(u"F80302000000"), qPrintable(now[i]));
            // The indexes follow the SELECT: 0 journal_id, 1 date, 2 time, 3 sync id.
            const QStringList place = places[i].split(u'|');
            const JournalCrypto::JournalBinding binding(place[0].toLongLong(),
                                                        QByteArray::fromHex(place[3].toLatin1()));
            // The old key opens none of the new ciphertexts, even with the correct binding, date
            // and time.
            QVERIFY(!JournalCrypto::decryptEntry(*oldKey, binding, place[1], place[2],
                                                 QByteArray::fromHex(now[i].toLatin1())));
        }
    }

    // The keys decide that a journal has a password, not its password column:
    // emptied by someone else, passwd still asks for the password and keeps
    // every entry readable.
    void passwdWhenThePasswordColumnWasEmptied()
    {
        JournalFolder folder;
        addKeyedJournal(folder, QStringLiteral("Old"));
        // Empties the password column while the keys stay in place.
        folder.exec(QStringLiteral("UPDATE Journals SET password = ''"));
        const QStringList arguments{QStringLiteral("passwd"), folder.databasePath(), kName};
        // A guess is still refused, because the keys, not the column, decide that a password
        // exists.
        const ToolResult wrong = runTool(arguments, QStringLiteral("guess\nNew\nNew\n"));
        QCOMPARE(wrong.err, QStringLiteral("That password is wrong. Nothing was changed.\n"));
        const ToolResult changed = runTool(arguments, QStringLiteral("Old\nNew\nNew\n"));
        QCOMPARE(changed.exitCode, 0);
        // After the change both entries open under the new password.
        QCOMPARE(textsOpenedWith(folder.databasePath(), QStringLiteral("New")),
                 std::optional(
                     QStringList{QStringLiteral("Frühstück"), QStringLiteral("two\r\nlines")}));
    }

    // A journal without a password gets one, and loses it again with --remove.
    // Two journals of one name (made apart on two computers): named by number.
    void journalsOfOneNameAreNamedByNumber()
    {
        JournalFolder folder;
        // Both journals have no password and the same name, so kName alone cannot pick one.
        const qint64 first = folder.addJournal(kName);
        const qint64 second = folder.addJournal(kName);
        const QString path = folder.databasePath();
        const ToolResult ambiguous =
            runTool({QStringLiteral("passwd"), path, kName}, QStringLiteral("pw\npw\n"));
        QCOMPARE(ambiguous.exitCode, 1);
        // The refusal names both ids, in creation order, with the '#' form that the tool accepts.
        QCOMPARE(ambiguous.err,
                 u"2 journals are named " + kName + u" in " + path + u". Name one by its number: #"
                     + QString::number(first) + u" or #" + QString::number(second) + u".\n");
        const ToolResult byNumber =
            runTool({QStringLiteral("passwd"), path, u'#' + QString::number(second)},
                    QStringLiteral("pw\npw\n"));
        QCOMPARE(byNumber.exitCode, 0);
        // Only the journal named by number got a key wrap.
        QCOMPARE(folder.rows(QStringLiteral("SELECT journal_id FROM Journals WHERE key_wrap IS "
                                            "NOT NULL")),
                 QStringList{QString::number(second)});
    }

    void passwordGivenAndRemoved()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(kName);
        folder.addEntry(id, QStringLiteral("2024-01-02"), QStringLiteral("08:00:00"),
                        QStringLiteral("plain"));
        const QString path = folder.databasePath();
        // Two lines: the new password and its confirmation.
        const ToolResult given =
            runTool({QStringLiteral("passwd"), path, kName}, QStringLiteral("pw\npw\n"));
        QCOMPARE(given.exitCode, 0);
        // Anchored at both ends. The raw string keeps real newlines, and dots are escaped so the
        // whole output must match exactly.
        const QRegularExpression said(u"^" + kName
                                      + uR"( now has a password; its entries are encrypted\.
Recovery key: ([0-9A-Z]{5}(-[0-9A-Z]{5}){6})
If you forget the password of this journal, this key is the only way to open it\. Keep it somewhere safe: it is shown only this once\.
$)");
        const QRegularExpressionMatch match = said.match(given.out);
        QVERIFY2(match.hasMatch(), qPrintable(given.out));
        // The key printed by the tool unwraps the stored recovery wrap.
        QVERIFY(JournalCrypto::unwrapWithRecoveryKey(
            QByteArray::fromHex(folder
                                    .rows(QStringLiteral("SELECT hex(recovery_wrap) FROM "
                                                         "Journals"))
                                    .value(0)
                                    .toLatin1()),
            match.captured(1)));
        QVERIFY(opensWith(folder, QStringLiteral("pw")));
        // The plain entry was encrypted when the password was given.
        QVERIFY(ciphertexts(folder).value(0).startsWith(u"F80301000000"));

        // --remove asks for the password and then a yes or no.
        const QStringList remove{QStringLiteral("passwd"), QStringLiteral("--remove"), path, kName};
        // Answering n changes nothing and says so on stderr.
        QCOMPARE(runTool(remove, QStringLiteral("pw\nn\n")).err,
                 QStringLiteral("Nothing was changed.\n"));
        const ToolResult removed = runTool(remove, QStringLiteral("pw\ny\n"));
        QCOMPARE(removed.exitCode, 0);
        QCOMPARE(removed.out,
                 kName + u" has no password now; its entries are stored unencrypted.\n");
        // rows() joins columns with '|': an empty password, key_wrap IS NULL giving 1, and the
        // entry stored as plain text.
        QCOMPARE(folder.rows(QStringLiteral("SELECT password, key_wrap IS NULL, entry FROM "
                                            "Journals JOIN Entries USING (journal_id)")),
                 QStringList{QStringLiteral("|1|plain")});
    }

    // Killed at any moment, passwd leaves the old password or the new one, and
    // every entry opens under the one that works.
    void killedDuringPasswd()
    {
        JournalFolder folder;
        // Adds the two entries of addKeyedJournal under password "A".
        addKeyedJournal(folder, QStringLiteral("A"));
        {
            const JournalRow journal = *folder.store().journalNamed(kName);
            // One transaction makes the 3000 inserts quick. The large journal makes the tool's
            // rewrite long enough to be killed part way.
            JournalStore::Transaction transaction(folder.store());
            for (int i = 0; i < 3000; ++i)
                folder.store().insertEntry(journal.id, QStringLiteral("2024-02-01"),
                                           QStringLiteral("10:00:00"), QString::number(i));
            transaction.commit();
        }
        QString current = QStringLiteral("A");
        // Eight runs are killed at 50, 200, 350 … 1100 ms, from start-up to past the commit.
        for (int run = 0; run < 8; ++run) {
            // Passwords alternate: each run changes whichever one currently works to the other.
            const QString next = current == u"A" ? QStringLiteral("B") : QStringLiteral("A");
            QProcess tool;
            tool.start(toolPath(), {QStringLiteral("passwd"), folder.databasePath(), kName});
            // The input is buffered before the process is confirmed started, and closing the
            // channel marks its end.
            tool.write((current + u'\n' + next + u'\n' + next + u'\n').toUtf8());
            tool.closeWriteChannel();
            QVERIFY(tool.waitForStarted());
            QTest::qSleep(50 + 150 * run); // from start-up to past the commit
            tool.kill();
            QVERIFY(tool.waitForFinished(10000));
            const bool old = opensWith(folder, current);
            const bool changed = opensWith(folder, next);
            // Exactly one of the two passwords works after each kill, never both or neither.
            QVERIFY2(old != changed, qPrintable(QString::number(run)));
            if (changed)
                current = next;
            const std::optional<QStringList> texts =
                textsOpenedWith(folder.databasePath(), current);
            QVERIFY(texts);
            // 3002 is the 2 entries of addKeyedJournal plus the 3000 inserted above, so no entry
            // was lost.
            QCOMPARE(texts->size(), 3002);
            QCOMPARE(texts->last(), QStringLiteral("2999"));
        }
    }
};

QTEST_MAIN(TestPasswordTool)
#include "test_passwordtool.moc"
