#include "support/files.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// quillvane-db: creating, checking and seeding journal databases.
class TestDbTool : public QObject {
    Q_OBJECT

    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Result run(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("QUILLVANE_BINARY_DIR") + u"/tools/quillvane-db",
                   arguments);
        if (!tool.waitForFinished(60000))
            return {};
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
                QString::fromUtf8(tool.readAllStandardError())};
    }

private slots:
    void initCheckAndRefuse()
    {
        const UmaskForTest umask;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Journal.mdb"));
        Result created = run({QStringLiteral("init"), path});
        QCOMPARE(created.exitCode, 0);
        QCOMPARE(created.out, u"Created " + path + u'\n');
        QCOMPARE(fileMode(path), 0600);

        Result checked = run({QStringLiteral("check"), path});
        QCOMPARE(checked.exitCode, 0);
        QCOMPARE(checked.out, path + u" is a usable journal database.\n");

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        Result again = run({QStringLiteral("init"), path});
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(again.err, path + u" already exists; it was left as it is.\n");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void checkRefusesOtherFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Journal.mdb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        Result checked = run({QStringLiteral("check"), path});
        QCOMPARE(checked.exitCode, 1);
        QVERIFY2(checked.err.startsWith(path + u" is not a journal database: "),
                 qPrintable(checked.err));
        Result missing = run({QStringLiteral("check"), dir.filePath(QStringLiteral("none.mdb"))});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.err, dir.filePath(QStringLiteral("none.mdb")) + u" not found.\n");
        QCOMPARE(run({QStringLiteral("frobnicate"), path}).exitCode, 2);
    }

    void seedIsDeterministic()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.mdb"));
        const QString second = dir.filePath(QStringLiteral("b.mdb"));
        const QStringList options{QStringLiteral("--journals"), QStringLiteral("3"),
                                  QStringLiteral("--entries"),  QStringLiteral("400"),
                                  QStringLiteral("--seed"),     QStringLiteral("5")};
        QCOMPARE(run(QStringList{QStringLiteral("seed"), first} + options).exitCode, 0);
        QCOMPARE(run(QStringList{QStringLiteral("seed"), second} + options).exitCode, 0);
        QCOMPARE(run({QStringLiteral("check"), first}).exitCode, 0);
        auto entries = [](const QString& path) {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"),
                         {path,
                          QStringLiteral("SELECT journal_id, entry_date, entry_time, entry "
                                         "FROM Entries ORDER BY entry_id")});
            sqlite.waitForFinished(60000);
            return sqlite.readAllStandardOutput();
        };
        const QByteArray rows = entries(first);
        QCOMPARE(rows.count('\n') >= 400 + 2 * 3, true);
        QCOMPARE(rows, entries(second));
    }
};

QTEST_GUILESS_MAIN(TestDbTool)
#include "test_dbtool.moc"
