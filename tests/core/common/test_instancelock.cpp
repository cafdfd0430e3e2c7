#include "core/common/instancelock.h"
#include "support/files.h"

#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Where the lock of the running program is: never in a folder another user
// can write to.
class TestInstanceLock : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

    QString path(const QString& relative) const { return m_temp.path() + u'/' + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Qt's own runtime folder when XDG_RUNTIME_DIR is unset is
        // $TMPDIR/runtime-USER; here a file stands in its way, as one another
        // user made would.
        QVERIFY(QDir().mkdir(path(QStringLiteral("tmp"))));
        qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
        const passwd* user = ::getpwuid(::geteuid());
        QVERIFY(user);
        writeBytes(path(u"tmp/runtime-" + QString::fromLocal8Bit(user->pw_name)), "not a folder");
    }

    void inTheRuntimeFolder()
    {
        const QString runtime = path(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        QCOMPARE(instanceLockPath(), runtime + u"/quillvane.lock");
    }

    // Without a usable runtime folder: a folder of the user's own in the
    // cache folder, not the temporary folder every user shares.
    void withoutARuntimeFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "unset", or the runtime folder's mode
        QTest::addColumn<int>("cacheBefore"); // the mode of an existing folder, -1: none
        QTest::newRow("unset") << QStringLiteral("unset") << -1;
        QTest::newRow("open to others") << QStringLiteral("0777") << -1;
        QTest::newRow("existing folder 0700") << QStringLiteral("unset") << 0700;
        QTest::newRow("existing folder 0755") << QStringLiteral("unset") << 0755;
    }

    void withoutARuntimeFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(int, cacheBefore);
        const UmaskForTest umask;
        if (runtime == u"unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            const QString folder = path(u"runtime-" + QString::fromLatin1(QTest::currentDataTag()));
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), runtime.toUInt(nullptr, 8)), 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        }
        const QString cache = path(u"cache-" + QString::fromLatin1(QTest::currentDataTag()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QString folder = cache + u"/quillvane";
        if (cacheBefore >= 0) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(cacheBefore)), 0);
        }

        const QString lockPath = instanceLockPath();
        QCOMPARE(lockPath, folder + u"/quillvane.lock");
        QCOMPARE(fileMode(folder), 0700);
        if (cacheBefore < 0)
            QCOMPARE(fileMode(cache), 0700);
        QLockFile lock(lockPath);
        QVERIFY(lock.tryLock(0));
        QLockFile second(lockPath);
        QVERIFY(!second.tryLock(0));
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "test_instancelock.moc"
