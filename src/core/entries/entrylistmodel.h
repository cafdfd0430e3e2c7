#pragma once

#include "core/common/rowloop.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// One line of the entry list: which entry it is and what its Date and Time
// columns show. The time text is made when asked for.
struct EntryLine {
    qint64 journalId = 0;
    qint64 entryId = 0;
    QString isoDate;
    QString isoTime;
    QString dateText;

    QString timeText() const;
};

// The rows behind the entry list. A fill hands rows over one by one; the view
// is told of them in batches, so a journal of 100,000 entries lists in a
// fraction of a second while the event loop still runs every few
// milliseconds. Any clear() or new fill makes a running fill stale: its
// further rows are dropped and its loop should stop.
//
// The list keeps which entries it shows, not their texts: the Entry column
// reads a text from the store when it is shown (the lines in view, a few
// hundred kept), so a long journal costs memory for its dates and times only.
// The column shows the first 4096 characters of an entry; entryText() reads it
// whole.
class EntryListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { DateColumn = 0, TimeColumn = 1, EntryColumn = 2 };

    // An entry's text in UTF-8, read from the store; nothing when it is gone
    // or cannot be read.
    using TextSource = std::function<std::optional<QByteArray>(qint64 journalId, qint64 entryId)>;

    class Fill {
    public:
        // False once the fill is stale; the row was not taken then.
        bool add(qint64 entryId, const QString& isoDate, const QString& isoTime,
                 const QString& dateText);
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

    explicit EntryListModel(TextSource texts, QObject* parent = nullptr);

    void setHeaders(const QStringList& headers);
    const QStringList& headers() const { return m_headers; }

    // Removes every line; a running fill becomes stale.
    void clear();
    // Clears the list and starts a fill with the entries of one journal.
    Fill beginFill(qint64 journalId);

    EntryLine line(int row) const;
    int lineCount() const { return static_cast<int>(m_rows.size()); }
    // The whole text of a line's entry; empty when it cannot be read.
    QString entryText(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        qint64 entryId;
        QString isoTime;
        quint32 date; // index into m_dates
    };
    struct Date {
        QString iso;
        QString text;
    };

    void flushPending();
    std::optional<QByteArray> readText(int row) const;
    QString shownEntry(int row) const;

    TextSource m_texts;
    QStringList m_headers;
    qint64 m_journalId = 0;
    std::vector<Date> m_dates; // rows come by date: one entry per run of a date
    std::vector<Row> m_rows;
    std::vector<Row> m_pending;
    mutable QCache<int, QString> m_shown; // by row
    ViewGeneration m_generation;
    QElapsedTimer m_sinceFlush;
};
