#include "core/common/programpaths.h"
#include "core/store/schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

void makeFolder(const QString& path)
{
    QVERIFY2(QDir().mkpath(path), qPrintable(path));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

int modeOf(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

} // namespace

class TestProgramPaths : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    QString m_dataHome;

    QString path(const QString& relative) const { return m_temp.path() + u'/' + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        ::umask(022); // files made with the default mode would be 0644
        QCoreApplication::setApplicationName(QStringLiteral("quillvane"));
        QCoreApplication::setOrganizationName(QString());
        m_dataHome = path(QStringLiteral("data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
    }

    void plainFolderKeepsTheJournalBesideTheProgram()
    {
        const QString folder = path(QStringLiteral("copied"));
        makeFolder(folder);
        QVERIFY(!isInstalledLayout(folder));
        const ProgramPaths paths = resolveProgramPaths(folder);
        QCOMPARE(paths.programFolder, folder);
        QCOMPARE(paths.databasePath, folder + u"/Journal.mdb");
    }

    void binWithoutTheDataFolderIsNotInstalled()
    {
        const QString bin = path(QStringLiteral("bare/bin"));
        makeFolder(bin);
        makeFolder(path(QStringLiteral("bare/share/other")));
        QVERIFY(!isInstalledLayout(bin));
        QCOMPARE(resolveProgramPaths(bin).databasePath, bin + u"/Journal.mdb");
    }

    void dataFolderBesideAnotherFolderIsNotInstalled()
    {
        const QString lib = path(QStringLiteral("other/lib"));
        makeFolder(lib);
        makeFolder(path(QStringLiteral("other/share/quillvane")));
        QVERIFY(!isInstalledLayout(lib));
    }

    void dataFolderThatIsAFileIsNotInstalled()
    {
        const QString bin = path(QStringLiteral("file/bin"));
        makeFolder(bin);
        makeFolder(path(QStringLiteral("file/share")));
        writeFile(path(QStringLiteral("file/share/quillvane")), "not a folder");
        QVERIFY(!isInstalledLayout(bin));
    }

    void installedProgramUsesTheUsersDataFolder()
    {
        const QString bin = path(QStringLiteral("root/usr/bin"));
        makeFolder(bin);
        makeFolder(path(QStringLiteral("root/usr/share/quillvane")));
        QVERIFY(isInstalledLayout(bin));
        const ProgramPaths paths = resolveProgramPaths(bin);
        QCOMPARE(paths.programFolder, bin);
        QCOMPARE(paths.databasePath, m_dataHome + u"/quillvane/Journal.mdb");
        QCOMPARE(userDatabasePath(), m_dataHome + u"/quillvane/Journal.mdb");
    }

    void withoutXdgDataHomeTheFileIsInTheHomeFolder()
    {
        const QByteArray home = qgetenv("HOME");
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
        const QString databasePath = userDatabasePath();
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
        QCOMPARE(databasePath, path(QStringLiteral("home/.local/share/quillvane/Journal.mdb")));
    }

    void firstStartCreatesAnEmptyJournalFileInPrivateFolders()
    {
        const QString databasePath = path(QStringLiteral("fresh/data/quillvane/Journal.mdb"));
        makeFolder(path(QStringLiteral("fresh")));
        QCOMPARE(createUserDatabase(databasePath), QString());
        QCOMPARE(JournalSchema::check(databasePath), QString());
        QCOMPARE(modeOf(path(QStringLiteral("fresh/data/quillvane"))), 0700);
        QCOMPARE(modeOf(path(QStringLiteral("fresh/data"))), 0700);
        QCOMPARE(modeOf(databasePath), 0600);
        QCOMPARE(QDir(path(QStringLiteral("fresh/data/quillvane"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("Journal.mdb")});
    }

    void anExistingFileIsLeftAsItIs()
    {
        const QString folder = path(QStringLiteral("kept/quillvane"));
        makeFolder(folder);
        QVERIFY(QFile::setPermissions(folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup));
        const QString databasePath = folder + u"/Journal.mdb";
        writeFile(databasePath, "not a journal database");
        QCOMPARE(createUserDatabase(databasePath), QString());
        QCOMPARE(readFile(databasePath), QByteArray("not a journal database"));
        QCOMPARE(modeOf(folder), 0750);
    }

    void aFolderThatCannotBeMadeIsReported()
    {
        writeFile(path(QStringLiteral("blocker")), "a file where a folder should be");
        const QString databasePath = path(QStringLiteral("blocker/quillvane/Journal.mdb"));
        QCOMPARE(createUserDatabase(databasePath),
                 QStringLiteral("Cannot create the folder %1.")
                     .arg(path(QStringLiteral("blocker/quillvane"))));
        QCOMPARE(readFile(path(QStringLiteral("blocker"))),
                 QByteArray("a file where a folder should be"));
    }
};

QTEST_GUILESS_MAIN(TestProgramPaths)
#include "test_programpaths.moc"
