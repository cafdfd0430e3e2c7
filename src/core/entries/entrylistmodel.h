#pragma once

#include "core/common/rowloop.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QStringList>

#include <vector>

// One line of the entry list: what it shows, and, hidden, which entry it is.
// The entry text stays in UTF-8 as stored, half the memory of UTF-16; the time
// text is made when asked for.
struct EntryLine {
    qint64 journalId = 0;
    qint64 entryId = 0;
    QString isoDate;
    QString isoTime;
    QString dateText;
    QByteArray entryUtf8;

    QString entry() const { return QString::fromUtf8(entryUtf8); }
    QString timeText() const;
};

// The rows behind the entry list. A fill hands rows over one by one; the view
// is told of them in batches, so a journal of 100,000 entries lists in about a
// second while the event loop still runs after every row. Any clear() or new
// fill makes a running fill stale: its further rows are dropped and its loop
// should stop. The Entry column shows the first 4096 characters of an entry;
// line() holds it whole.
class EntryListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { DateColumn = 0, TimeColumn = 1, EntryColumn = 2 };

    class Fill {
    public:
        // False once the fill is stale; the row was not taken then.
        bool add(EntryLine line);
        bool isStale() const { return !m_ticket.isCurrent(); }
        void finish();
        // The ticket a row loop of this fill checks.
        ViewGeneration::Ticket ticket() const { return m_ticket; }

    private:
        friend class EntryListModel;
        Fill(EntryListModel& model, ViewGeneration::Ticket ticket);
        EntryListModel* m_model;
        ViewGeneration::Ticket m_ticket;
    };

    explicit EntryListModel(QObject* parent = nullptr);

    void setHeaders(const QStringList& headers);
    const QStringList& headers() const { return m_headers; }

    // Removes every line; a running fill becomes stale.
    void clear();
    // Clears the list and starts a fill.
    Fill beginFill();

    const EntryLine& line(int row) const { return m_lines.at(static_cast<size_t>(row)); }
    int lineCount() const { return static_cast<int>(m_lines.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void flushPending();

    QStringList m_headers;
    std::vector<EntryLine> m_lines;
    std::vector<EntryLine> m_pending;
    ViewGeneration m_generation;
    QElapsedTimer m_sinceFlush;
};
