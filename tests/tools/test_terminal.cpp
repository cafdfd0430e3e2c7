#include "support/fixture.h"
#include "toolprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// What the tool writes to its terminal, until `text` shows or ten seconds pass.
QByteArray readUntil(int terminal, const QByteArray& text)
{
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (!seen.contains(text) && clock.elapsed() < 10000) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, got);
    }
    return seen;
}

// The line of /proc/PID/FILE that starts with `name`, its blanks simplified.
QString procLine(pid_t pid, const char* file, const QString& name)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(file)));
    if (!proc.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    const QStringList lines = QString::fromLatin1(proc.readAll()).split(u'\n');
    for (const QString& line : lines)
        if (line.startsWith(name))
            return line.simplified();
    return {};
}

bool handTo(const QString& path, uid_t user)
{
    return ::chown(QFile::encodeName(path).constData(), user, user) == 0;
}

bool echoes(int terminal)
{
    termios settings{};
    return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

} // namespace

// quillvane-db at a prompt that hides what is typed, on a terminal of its own.
class TestTerminal : public QObject {
    Q_OBJECT

private slots:
    // Ended there by Ctrl-C or SIGTERM, it gives the terminal its echo back.
    // While it waits, it writes no core file and is not dumpable: its
    // /proc/PID is then root's, whoever runs it.
    void signalAtAHiddenPrompt_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl-C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    void signalAtAHiddenPrompt()
    {
        QFETCH(int, signalNumber);
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        QTemporaryDir runtime;
        // Root's /proc/PID is root's, dumpable or not: as root, the tool runs
        // as nobody.
        const bool root = ::geteuid() == 0;
        if (root)
            QVERIFY(handTo(folder.path(), kNobody) && handTo(folder.databasePath(), kNobody)
                    && handTo(runtime.path(), kNobody));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QByteArray tool = QFile::encodeName(toolPath());
        const QByteArray database = QFile::encodeName(folder.databasePath());

        int terminal = -1;
        char slaveName[64] = {};
        const pid_t child = ::forkpty(&terminal, slaveName, nullptr, nullptr);
        if (child == 0) {
            if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(127);
            ::execl(tool.constData(), "quillvane-db", "passwd", database.constData(), "Diary",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        QVERIFY(child > 0);
        bool ended = false;
        const auto cleanUp = qScopeGuard([&] {
            if (!ended) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
            ::close(terminal);
        });
        // Held open, so that the terminal's settings can be read after the
        // tool has ended.
        const int slave = ::open(slaveName, O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        const auto closeSlave = qScopeGuard([&] { ::close(slave); });

        const QByteArray shown = readUntil(terminal, "New password: ");
        QVERIFY2(shown.endsWith("New password: "), shown.constData());
        // The prompt is written just before the echo goes off.
        QTRY_VERIFY_WITH_TIMEOUT(!echoes(slave), 10000);
        QCOMPARE(procLine(child, "limits", QStringLiteral("Max core file size")),
                 QStringLiteral("Max core file size 0 0 bytes"));
        QVERIFY(!procLine(child, "status", QStringLiteral("Uid:")).startsWith(u"Uid: 0 "));
        struct stat status { };
        QCOMPARE(
            ::stat(QStringLiteral("/proc/%1/status").arg(child).toLatin1().constData(), &status),
            0);
        QCOMPARE(status.st_uid, uid_t(0));

        if (signalNumber == SIGINT)
            QCOMPARE(::write(terminal, "\x03", 1), ssize_t(1));
        else
            QCOMPARE(::kill(child, SIGTERM), 0);
        int exit = 0;
        QCOMPARE(::waitpid(child, &exit, 0), child);
        ended = true;
        QVERIFY(WIFSIGNALED(exit));
        QCOMPARE(WTERMSIG(exit), signalNumber);
        QVERIFY(echoes(slave));
    }
};

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
