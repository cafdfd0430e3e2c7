/*
 * Between rows, runs the event loop at most every kPassIntervalMs milliseconds, then reports
 * whether the ticket is still the view's newest generation.
 */
#include "core/common/rowloop.h"

#include <QCoreApplication>

RowLoop::RowLoop(ViewGeneration::Ticket ticket)
    : m_ticket(ticket)
{
    m_sincePass.start();
}

bool RowLoop::next()
{
    // The time is checked only after a row, so one slow row can stretch a gap past the interval.
    if (m_sincePass.elapsed() >= kPassIntervalMs)
        pass();
    return m_ticket.isCurrent();
}

bool RowLoop::finish()
{
    pass();
    return m_ticket.isCurrent();
}

void RowLoop::pass()
{
    QCoreApplication::processEvents();
    m_sincePass.restart();
}
