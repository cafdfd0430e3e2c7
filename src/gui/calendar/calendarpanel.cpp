/*
 * Bolds the days of the shown month that have entries in the chosen journal. Marking waits while
 * the panel is hidden: showJournal and markMonth set m_stale instead, and showEvent marks the
 * month once the panel appears.
 */
#include "gui/calendar/calendarpanel.h"

#include "core/store/journalstore.h"
#include "core/store/textforms.h"

#include <QTextCharFormat>

CalendarPanel::CalendarPanel(JournalStore& store, QWidget* parent)
    : QCalendarWidget(parent)
    , m_store(store)
{
    setGridVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    connect(this, &QCalendarWidget::currentPageChanged, this, &CalendarPanel::markMonth);
    connect(this, &QCalendarWidget::clicked, this,
            [this](QDate day) { emit dayChosen(TextForms::isoDate(day)); });
}

void CalendarPanel::showJournal(std::optional<qint64> journalId)
{
    m_journalId = journalId;
    m_stale = true;
    if (isVisible())
        markShownMonth();
}

void CalendarPanel::showEvent(QShowEvent* event)
{
    QCalendarWidget::showEvent(event);
    if (m_stale)
        markShownMonth();
}

void CalendarPanel::markMonth(int year, int month)
{
    // Earlier bold days are reset first, so switching journal or month leaves no outdated marks.
    for (const QDate& day : std::as_const(m_marked))
        setDateTextFormat(day, QTextCharFormat());
    m_marked.clear();
    m_stale = !isVisible();
    if (m_stale || !m_journalId || !m_store.isOpen())
        return;
    const QDate first(year, month, 1);
    QStringList days;
    try {
        // The last day is the first of the next month less one day: for February in a leap year,
        // this gives the 29th.
        days = m_store.datesWithEntries(*m_journalId, TextForms::isoDate(first),
                                        TextForms::isoDate(first.addMonths(1).addDays(-1)));
    } catch (const StoreError&) {
        return; // the list's own commands report a file that cannot be read
    }
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (const QString& isoDay : std::as_const(days)) {
        const QDate day = TextForms::fromIsoDate(isoDay);
        setDateTextFormat(day, bold);
        m_marked.append(day);
    }
}
