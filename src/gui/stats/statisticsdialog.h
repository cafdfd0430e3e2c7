#pragma once

#include "core/stats/journalstats.h"

#include <QDialog>

// A year of days as squares, a column a week, darker the more entries a day
// has.
class HeatMap : public QWidget {
    Q_OBJECT

public:
    HeatMap(QMap<QDate, int> entriesPerDay, QDate lastDay, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The first day shown: the Monday of the week 52 weeks before the last.
    QDate firstDay() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMap<QDate, int> m_entriesPerDay;
    QDate m_lastDay;
    int m_most = 0;
};

// The open journal's statistics and its heat map of the year up to today.
class StatisticsDialog : public QDialog {
    Q_OBJECT

public:
    StatisticsDialog(const QString& journalName, const JournalStats& stats, QDate today,
                     QWidget* parent = nullptr);
};
