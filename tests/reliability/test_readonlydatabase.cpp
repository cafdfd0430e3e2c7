#include "core/common/errorreport.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

bool giveToNobody(const QString& path)
{
    const passwd* user = ::getpwnam("nobody");
    const group* team = ::getgrnam("nogroup");
    return user && team
        && ::chown(QFile::encodeName(path).constData(), user->pw_uid, team->gr_gid) == 0;
}

QString report(const QString& location, int line)
{
    static const QString readOnly = QStringLiteral(
        "The journal database cannot be changed: its file or folder is read-only for you. "
        "Nothing was changed. (attempt to write a readonly database)");
    QString text = procedureErrorText(readOnly, location, line);
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return u"  message 48 Application Error: " + text;
}

} // namespace

// The program run by a user who may read Journal.mdb but not write it or its
// folder: everything that reads works, every write is reported, nothing changes.
class TestReadOnlyDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("running the program as another user needs root");
    }

    void readsWorkAndEveryWriteIsReported()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"), QStringLiteral("pw"));
        folder.addJournalStoredAs(QStringLiteral("Old"), QStringLiteral("old"));
        folder.addEntry(diary, QStringLiteral("2021-08-31"), QStringLiteral("15:45:12"),
                        QStringLiteral("hello"));
        folder.addEntry(diary, QStringLiteral("2021-09-01"), QStringLiteral("08:00:00"),
                        QStringLiteral("second"));
        QTemporaryDir readOnly;
        QTemporaryDir home;
        QTemporaryDir out;
        const QString database = readOnly.filePath(QStringLiteral("Journal.mdb"));
        QVERIFY(QFile::copy(folder.databasePath(), database));
        QVERIFY(QFile::setPermissions(
            database, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(readOnly.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::ExeOther));
        QVERIFY(giveToNobody(home.path()));
        QVERIFY(giveToNobody(out.path()));
        const QByteArray before = readBytes(database);
        const QString exportFile = out.filePath(QStringLiteral("Diary.txt"));

        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                      QStringLiteral("--clear-groups"),
                      qEnvironmentVariable("QUILLVANE_BINARY_DIR")
                          + u"/tests/reliability/reliability-helper",
                      QStringLiteral("readonly"), readOnly.path(), exportFile});
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);

        const QString both =
            QStringLiteral("lines: 8/31/2021|3:45:12 PM|hello, 9/1/2021|8:00:00 AM|second");
        const QString journals = QStringLiteral("journals: Diary, Old");
        const QString closed = QStringLiteral("dialog closed");
        // A failed save keeps the typed entry: the dialog stays open.
        const QString open = QStringLiteral("dialog open");
        const QString noCopy = u"  message 0 Quillvane: No backup copy could be made, so nothing "
                               u"was deleted: Cannot create the folder "
            + readOnly.filePath(QStringLiteral("backups")) + u": Permission denied.";
        const QStringList expected{
            QStringLiteral("== start"),
            QStringLiteral("loaded"),
            journals,
            QStringLiteral("== open Old"),
            QStringLiteral("lines: "), // its password stays as the file has it
            QStringLiteral("== open Diary"),
            both,
            QStringLiteral("== show date"),
            QStringLiteral("pane: 3:45:12 PM\\r\\nhello\\r\\n\\r\\n"),
            QStringLiteral("== new journal"),
            closed,
            journals,
            report(QStringLiteral("Form2.PushButton1_Click"), 106),
            QStringLiteral("== add entry"),
            both,
            open,
            both,
            report(QStringLiteral("Form3.PushButton1_Click"), 104),
            QStringLiteral("== edit entry"),
            both,
            open,
            both,
            report(QStringLiteral("Form3.PushButton1_Click"), 104),
            QStringLiteral("== rename journal"),
            journals,
            QStringLiteral("  input 0 Rename Journal: Rename [Diary] to :"),
            report(QStringLiteral("Form1.PushButton8_Click"), 110),
            QStringLiteral("== delete entry"),
            both,
            both,
            QStringLiteral("  message 4 Quillvane: Are you sure you want to delete 8/31/2021?"),
            // A removal needs its backup copy first, which a read-only folder
            // cannot take: nothing is deleted, and the box says why.
            noCopy,
            QStringLiteral("== delete journal"),
            journals,
            QStringLiteral("  message 4 Quillvane: Are you sure you want to delete Diary?"),
            noCopy,
            QStringLiteral("== export"),
            QStringLiteral("  save 0 Save File: "),
            QStringLiteral("  message 0 Quillvane: Done."),
        };
        const QStringList lines =
            QString::fromUtf8(helper.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, expected);
        QCOMPARE(readBytes(database), before);
        QCOMPARE(
            QDir(readOnly.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("Journal.mdb")});
        QCOMPARE(readBytes(exportFile),
                 QByteArray("Diary\r\n\r\n8/31/2021\r\n3:45:12 PM\r\nhello\r\n\r\n"
                            "9/1/2021\r\n8:00:00 AM\r\nsecond\r\n\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestReadOnlyDatabase)
#include "test_readonlydatabase.moc"
