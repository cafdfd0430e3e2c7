#include "support/syncthingpair.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString scriptPath()
{
    return QStringLiteral(QUILLVANE_SOURCE_DIR) + u"/tests/support/syncthing-pair.sh"_s;
}

} // namespace

SyncthingPair::SyncthingPair(const QString& scratch)
    : m_scratch(QDir(scratch).absolutePath())
{
}

SyncthingPair::~SyncthingPair()
{
    if (m_started)
        stop();
}

bool SyncthingPair::installed()
{
    return !QStandardPaths::findExecutable(u"syncthing"_s).isEmpty();
}

bool SyncthingPair::start()
{
    m_started = true; // whatever came up is stopped, even after a failed start
    return run({u"start"_s, m_scratch}, 200);
}

QString SyncthingPair::shareA() const
{
    return m_scratch + u"/a/share"_s;
}

QString SyncthingPair::shareB() const
{
    return m_scratch + u"/b/share"_s;
}

bool SyncthingPair::rescan()
{
    return run({u"rescan"_s, m_scratch}, 70);
}

bool SyncthingPair::waitSynced(int seconds)
{
    // The script keeps to its time but for REST calls under way; those end
    // within 10 s.
    return run({u"wait"_s, m_scratch, QString::number(seconds)}, seconds + 15);
}

bool SyncthingPair::stop()
{
    const bool stopped = run({u"stop"_s, m_scratch}, 60);
    m_started = !stopped;
    return stopped;
}

bool SyncthingPair::run(const QStringList& arguments, int seconds)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tests' locale may not be installed for the C library; bash would
    // warn about it on the error output the failures are read from.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    environment.insert(u"SYNCTHING_PAIR_OWNER"_s,
                       QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.start(u"bash"_s, QStringList{scriptPath()} + arguments);
    if (!process.waitForStarted()) {
        m_error = u"bash could not be started: %1"_s.arg(process.errorString());
        return false;
    }
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished();
        m_error = u"syncthing-pair.sh %1 did not end within %2 s: %3"_s.arg(arguments.first())
                      .arg(seconds)
                      .arg(QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    m_error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (m_error.isEmpty())
            m_error = u"syncthing-pair.sh %1 failed"_s.arg(arguments.first());
        return false;
    }
    return true;
}
