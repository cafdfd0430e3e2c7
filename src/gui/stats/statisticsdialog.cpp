/*
 * Shows a journal's statistics in a dialog: five figures in a form, and a heat map of entries per
 * day. HeatMap draws 53 week columns by 7 weekday rows ending on the given last day. It shades
 * each day by its count, compared with the busiest day in that span. The dialog's only button is
 * Close, which is wired to reject.
 */
#include "gui/stats/statisticsdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Each cell is 12 pixels square but is drawn 10 pixels wide, leaving a 2-pixel gap between cells.
constexpr int kCell = 12;
// 53 columns cover a whole year even when the span starts mid-week.
constexpr int kWeeks = 53;

QString daysText(int days)
{
    // Example: 1 gives "1 day", while 0 and 5 give "0 days" and "5 days".
    return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
}
} // namespace

HeatMap::HeatMap(QMap<QDate, int> entriesPerDay, QDate lastDay, QWidget* parent)
    : QWidget(parent)
    , m_entriesPerDay(std::move(entriesPerDay))
    , m_lastDay(lastDay)
{
    // Only days from firstDay on count toward m_most, so a busy day before the grid does not make
    // the shown days paler.
    for (auto day = m_entriesPerDay.lowerBound(firstDay()); day != m_entriesPerDay.end(); ++day)
        m_most = std::max(m_most, day.value());
    setFixedSize(sizeHint());
}

QDate HeatMap::firstDay() const
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so this steps back to the Monday of
    // m_lastDay's week. Example: a Wednesday (3) goes back 2 days.
    const QDate lastMonday = m_lastDay.addDays(1 - m_lastDay.dayOfWeek());
    // It then goes 52 weeks further back, so the grid starts 364 days before that Monday and spans
    // 53 columns.
    return lastMonday.addDays(-7 * (kWeeks - 1));
}

QSize HeatMap::sizeHint() const
{
    return {kWeeks * kCell, 7 * kCell};
}

void HeatMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor none = palette().color(QPalette::Midlight);
    const QColor most = palette().color(QPalette::Highlight);
    const QDate first = firstDay();
    for (QDate day = first; day <= m_lastDay; day = day.addDays(1)) {
        const int count = m_entriesPerDay.value(day);
        QColor color = none;
        if (count > 0) {
            color = most;
            // Example: with m_most at 4, a day with 2 entries gets 0.35 + 0.65 × 0.5 = 0.675 and
            // the busiest day gets 1.0. max with 1 keeps the divisor from being zero.
            color.setAlphaF(0.35 + 0.65 * double(count) / std::max(m_most, 1));
        }
        // Weeks count from the first Monday, so each column runs Monday to Sunday. The last column
        // stops at m_lastDay and can stay partly empty.
        const int week = static_cast<int>(first.daysTo(day) / 7);
        // The row is dayOfWeek − 1, which puts Monday at the top and Sunday at the bottom.
        const QRect cell(week * kCell, (day.dayOfWeek() - 1) * kCell, kCell - 2, kCell - 2);
        painter.fillRect(cell, color);
    }
}

StatisticsDialog::StatisticsDialog(const QString& journalName, const JournalStats& stats,
                                   QDate today, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("statisticsDialog"));
    setWindowTitle(QStringLiteral("Statistics of %1").arg(journalName));
    auto* figures = new QFormLayout;
    const auto add = [&](const char* name, const QString& label, const QString& value) {
        auto* shown = new QLabel(value, this);
        shown->setObjectName(QString::fromLatin1(name));
        figures->addRow(label, shown);
    };
    // A default-built QLocale follows the program's default locale, so the counts get its digit
    // grouping.
    const QLocale locale;
    add("entriesFigure", QStringLiteral("Entries:"), locale.toString(stats.entries));
    add("wordsFigure", QStringLiteral("Words:"), locale.toString(stats.words));
    add("daysFigure", QStringLiteral("Days written:"), locale.toString(stats.daysWritten));
    add("longestRunFigure", QStringLiteral("Longest run:"), daysText(stats.longestRun));
    add("currentRunFigure", QStringLiteral("Current run:"), daysText(stats.currentRun));
    // The heat map's last day is today, so its last column holds today's week up to today.
    auto* heatMap = new HeatMap(stats.entriesPerDay, today, this);
    heatMap->setObjectName(QStringLiteral("heatMap"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(figures);
    layout->addWidget(new QLabel(QStringLiteral("Entries a day, the last twelve months:"), this));
    layout->addWidget(heatMap);
    layout->addWidget(buttons);
}
