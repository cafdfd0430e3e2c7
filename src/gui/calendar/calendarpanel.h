#pragma once

#include <QCalendarWidget>
#include <QDate>

#include <optional>

class JournalStore;

// The calendar beside the entry list: the days of the shown month on which
// the open journal has entries are in bold (read while the calendar shows);
// a click on a day asks for that day's entries.
class CalendarPanel : public QCalendarWidget {
    Q_OBJECT

public:
    CalendarPanel(JournalStore& store, QWidget* parent = nullptr);

    // The journal whose days are marked; nothing marks no day.
    void showJournal(std::optional<qint64> journalId);
    // The marked days of the shown month.
    QList<QDate> markedDays() const { return m_marked; }

signals:
    void dayChosen(const QString& isoDate);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void markMonth(int year, int month);
    void markShownMonth() { markMonth(yearShown(), monthShown()); }

    JournalStore& m_store;
    std::optional<qint64> m_journalId;
    QList<QDate> m_marked;
    bool m_stale = false;
};
