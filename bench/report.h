/*
 * Formats benchmark results as a fixed-width table on a caller's stream, and reads process memory
 * figures from /proc/self/status.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QTextStream>

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when unknown.
inline qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Scans for the line starting with the field; "VmRSS:   5120 kB" leaves "5120 kB" after the
    // name, whose first word gives 5120.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The benchmark's table: each workload beside its floor.
class Report {
public:
    // Writes the heading at construction; the stream is held by reference and must outlive the
    // Report.
    explicit Report(QTextStream& out)
        : m_out(out)
    {
        m_out << QStringLiteral("%1 %2 %3 %4\n")
                     .arg(QStringLiteral("workload"), -46)
                     .arg(QStringLiteral("program ms"), 11)
                     .arg(QStringLiteral("floor ms"), 10)
                     .arg(QStringLiteral("ratio"), 7);
    }
    void row(const QString& workload, double program, double floor)
    {
        // A floor of zero or below prints "-" instead of a ratio; 250.0 ms over a 100.0 ms floor
        // prints 2.50.
        m_out << QStringLiteral("%1 %2 %3 %4\n")
                     .arg(workload, -46)
                     .arg(program, 11, 'f', 1)
                     .arg(floor, 10, 'f', 1)
                     .arg(floor > 0 ? QString::number(program / floor, 'f', 2)
                                    : QStringLiteral("-"),
                          7);
        // Flushed per row so each result shows as soon as it is measured.
        m_out.flush();
    }
    void line(const QString& text)
    {
        m_out << text << '\n';
        m_out.flush();
    }

private:
    QTextStream& m_out;
};
