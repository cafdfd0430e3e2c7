#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest stretch in which the window did not answer during a command: a
// timer due every millisecond, and the longest gap between its runs.
class UnansweredStretch {
public:
    explicit UnansweredStretch(QObject* context)
    {
        m_ticks.setInterval(1);
        QObject::connect(&m_ticks, &QTimer::timeout, context, [this] { tick(); });
    }
    void start()
    {
        m_sinceStart.start();
        m_sinceTick.start();
        m_firstTickNs = -1;
        m_ticks.start();
    }
    // From start() to the first answer: in a command, the end of its password
    // check and the first event-loop pass of its row loop.
    double firstTickMs() const { return m_firstTickNs / 1e6; }
    void stop()
    {
        tick();
        m_ticks.stop();
    }
    double longestMs() const { return m_longestNs / 1e6; }
    void reset() { m_longestNs = 0; }
    // The next gap is not counted (the password check before the first row).
    void skipNext() { m_skip = true; }

private:
    void tick()
    {
        const qint64 gap = m_sinceTick.nsecsElapsed();
        m_sinceTick.restart();
        if (m_firstTickNs < 0)
            m_firstTickNs = m_sinceStart.nsecsElapsed();
        if (m_skip)
            m_skip = false;
        else
            m_longestNs = qMax(m_longestNs, gap);
    }

    QTimer m_ticks;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceTick;
    qint64 m_firstTickNs = -1;
    qint64 m_longestNs = 0;
    bool m_skip = false;
};
