/*
 * Runs the work on a new thread and spins a local event loop until that thread's finished signal
 * quits it. Any exception the work throws is captured there and rethrown on the calling thread.
 */
#include "gui/common/answering.h"

#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>

void whileAnswering(const std::function<void()>& work)
{
    std::exception_ptr failure;
    QEventLoop waiting;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, &waiting, &QEventLoop::quit);
    worker->start();
    waiting.exec();
    // Joins the thread before the unique_ptr destroys it, because Qt treats destroying a QThread
    // that is still running as an error.
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}
