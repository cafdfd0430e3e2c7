#pragma once

#include <QString>
#include <QTextStream>

// The benchmark's table: each workload beside its floor.
class Report {
public:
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
        m_out << QStringLiteral("%1 %2 %3 %4\n")
                     .arg(workload, -46)
                     .arg(program, 11, 'f', 1)
                     .arg(floor, 10, 'f', 1)
                     .arg(floor > 0 ? QString::number(program / floor, 'f', 2)
                                    : QStringLiteral("-"),
                          7);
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
