/*
 * Talks to the system keyring through QtKeychain jobs: jobFor builds each job, and run() starts it
 * and waits in a local event loop for its finished signal or the timeout. read, write and remove
 * turn the outcome into their own results. Secret bytes pass through QByteArrays that are wiped in
 * place after use. After one timeout, m_silent makes every later call on the object fail at once.
 */
#include "core/credentials/keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sodium.h>

#include <cstring>

namespace {

QString serviceName()
{
    return QStringLiteral("Quillvane");
}

// QtKeychain takes and gives secrets in QByteArrays. This wipes the buffer the
// job shares with the array, in place: a write through data() would detach and
// wipe only a copy.
void wipe(const QByteArray& bytes)
{
    sodium_memzero(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()));
}

template <class JobType> std::unique_ptr<JobType> jobFor(const QString& name)
{
    auto job = std::make_unique<JobType>(serviceName());
    // The unique_ptr owns the job while it is awaited; a job let go after a timeout is switched
    // back to deleting itself.
    job->setAutoDelete(false);
    // With no keyring, the job fails instead of keeping the secret in a fallback store.
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

} // namespace

Keyring::Keyring(std::chrono::milliseconds wait)
    : m_wait(wait)
{
}

// A job still waiting when the wait runs out is let go (`job` is then null):
// it deletes itself when it ends, whenever that is.
Keyring::Outcome Keyring::run(std::unique_ptr<QKeychain::Job>& job)
{
    if (m_silent)
        return Outcome::Failed;
    // A QEventLoop needs an application object to run.
    if (!QCoreApplication::instance()) {
        m_problem = QStringLiteral("The system keyring is asked only from a running program.");
        return Outcome::Failed;
    }
    QEventLoop loop;
    bool finished = false;
    // The loop is the connection's context, so the lambda, which captures stack variables by
    // reference, is disconnected when the loop is destroyed at return.
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // The timer is tied to the loop, so it is dropped with it if the job finishes first.
    QTimer::singleShot(m_wait, &loop, &QEventLoop::quit);
    job->start();
    // User input is held back so that clicks and keys cannot start other commands during the wait.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        m_silent = true;
        m_problem =
            QStringLiteral("The system keyring did not answer within %1 ms.").arg(m_wait.count());
        // After release, `job` is null for the caller, and the running job deletes itself whenever
        // it ends.
        job.release()->setAutoDelete(true);
        return Outcome::Failed;
    }
    if (job->error() == QKeychain::NoError)
        return Outcome::Done;
    if (job->error() == QKeychain::EntryNotFound)
        return Outcome::NotFound;
    m_problem = u"The system keyring could not be used: " + job->errorString();
    return Outcome::Failed;
}

bool Keyring::answers()
{
    std::unique_ptr<QKeychain::Job> job =
        jobFor<QKeychain::ReadPasswordJob>(QStringLiteral("answer check"));
    // NotFound counts as an answer: the check name normally holds nothing, and any reply proves
    // the keyring is there.
    return run(job) != Outcome::Failed;
}

std::optional<JournalCrypto::SecretBytes> Keyring::read(const QString& name)
{
    std::unique_ptr<QKeychain::Job> job = jobFor<QKeychain::ReadPasswordJob>(name);
    if (run(job) != Outcome::Done)
        return std::nullopt;
    // The job is still owned here, because only a timeout releases it.
    const QByteArray bytes = static_cast<QKeychain::ReadPasswordJob&>(*job).binaryData();
    JournalCrypto::SecretBytes secret(std::size_t(bytes.size()));
    // Skipped for an empty secret, whose data pointer may be null.
    if (!bytes.isEmpty())
        std::memcpy(secret.data(), bytes.constData(), secret.size());
    wipe(bytes);
    return secret;
}

bool Keyring::write(const QString& name, const JournalCrypto::SecretBytes& secret)
{
    auto writing = jobFor<QKeychain::WritePasswordJob>(name);
    const QByteArray bytes(reinterpret_cast<const char*>(secret.data()), qsizetype(secret.size()));
    writing->setBinaryData(bytes);
    std::unique_ptr<QKeychain::Job> job = std::move(writing);
    const bool written = run(job) == Outcome::Done;
    // After a timeout the released job may still read the shared buffer, so the buffer is wiped
    // only when the job was kept.
    if (job)
        wipe(bytes);
    return written;
}

bool Keyring::remove(const QString& name)
{
    std::unique_ptr<QKeychain::Job> job = jobFor<QKeychain::DeletePasswordJob>(name);
    // NotFound also counts as success, since the name then holds nothing.
    return run(job) != Outcome::Failed;
}
