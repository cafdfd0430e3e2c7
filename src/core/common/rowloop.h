#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// The staleness rule of every view that fills while the event loop runs: each
// command that changes the view takes a new generation, and a fill whose
// generation is no longer the newest stops. The view then ends as the last
// command left it.
class ViewGeneration {
public:
    class Ticket {
    public:
        bool isCurrent() const { return m_owner->m_value == m_value; }

    private:
        friend class ViewGeneration;
        Ticket(const ViewGeneration* owner, quint64 value)
            : m_owner(owner)
            , m_value(value)
        {
        }
        const ViewGeneration* m_owner;
        quint64 m_value;
    };

    // Supersedes every running fill of the view.
    Ticket next() { return Ticket(this, ++m_value); }

private:
    quint64 m_value = 0;
};

// Paces one row loop: between rows it runs the event loop whenever a few
// milliseconds have passed since the last pass, so that the window keeps
// answering and a command started meanwhile can take over the view; the loop
// stops at the first row after that happened.
class RowLoop {
public:
    // The longest stretch between two passes of the event loop.
    static constexpr qint64 kPassIntervalMs = 4;

    explicit RowLoop(ViewGeneration::Ticket ticket);

    // Call after each row: true to read on.
    bool next();
    // A last pass at the end; true while the fill is still the newest.
    bool finish();
    bool isCurrent() const { return m_ticket.isCurrent(); }

private:
    void pass();

    ViewGeneration::Ticket m_ticket;
    QElapsedTimer m_sincePass;
};
