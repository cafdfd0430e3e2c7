/*
 * Keeps the rows of the entry list. A Fill adds rows to m_pending, and flushPending hands them to
 * the view as one insert when 50 ms have passed and again at finish(). Each run of one date is
 * stored once in m_dates, and rows point to it by index. Entry texts are read through the
 * TextSource only when a cell is asked for, cut to a shown part and cached by row. clear() and
 * beginFill() advance the generation, so the ticket of an older Fill stops being current.
 */
#include "core/entries/entrylistmodel.h"

#include "core/common/failure.h"
#include "core/store/textforms.h"

namespace {
// Fill::add flushes once this much time has passed since the last flush, so the view gets batches
// rather than one insert for every row.
constexpr qint64 kFlushIntervalMs = 50;

// The view lays out a cell's whole text on every paint, about a second per
// megabyte; no column is wide enough to show more than this much of an entry.
constexpr qsizetype kShownEntryLength = 4096;

// Entry texts kept for the lines in view and about: a few screens' worth.
constexpr int kShownTextsKept = 512;

QString shownPart(const QByteArray& entryUtf8)
{
    // Enough bytes for the shown characters (at most 3 bytes for each UTF-16
    // unit), so a character cut at the end of the bytes is never shown.
    const QString entry = QString::fromUtf8(entryUtf8.left(4 * kShownEntryLength));
    if (entry.size() <= kShownEntryLength)
        return entry;
    // When the last kept unit, index 4095, starts a surrogate pair, keeping it alone would split
    // the pair, so only 4095 units are returned.
    const bool splitsPair = entry.at(kShownEntryLength - 1).isHighSurrogate();
    return entry.left(kShownEntryLength - (splitsPair ? 1 : 0));
}
} // namespace

QString EntryLine::timeText() const
{
    return TextForms::system().storedTimeText(isoTime);
}

EntryListModel::Fill::Fill(EntryListModel& model, ViewGeneration::Ticket ticket)
    : m_model(&model)
    , m_ticket(ticket)
{
}

bool EntryListModel::Fill::add(qint64 entryId, const QString& isoDate, const QString& isoTime,
                               const QString& dateText)
{
    if (isStale())
        return false;
    std::vector<Date>& dates = m_model->m_dates;
    // A Date is pushed only when it differs from the last one, so rows should come grouped by
    // date; a date that comes back after another is stored a second time.
    if (dates.empty() || dates.back().iso != isoDate)
        dates.push_back(Date{isoDate, dateText});
    m_model->m_pending.push_back(Row{entryId, isoTime, quint32(dates.size() - 1)});
    if (m_model->m_sinceFlush.elapsed() >= kFlushIntervalMs)
        m_model->flushPending();
    return true;
}

void EntryListModel::Fill::finish()
{
    // A stale fill does nothing here, because the clear() that made it stale has already dropped
    // its pending rows.
    if (!isStale())
        m_model->flushPending();
}

EntryListModel::EntryListModel(TextSource texts, QObject* parent)
    : QAbstractTableModel(parent)
    , m_texts(std::move(texts))
    , m_shown(kShownTextsKept)
{
    m_sinceFlush.start();
}

void EntryListModel::setHeaders(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void EntryListModel::clear()
{
    // The generation moves on first, so a running fill stops taking rows even when the list is
    // already empty.
    m_generation.next();
    m_pending.clear();
    // Cached texts are keyed by row number, so they are no longer valid once the rows change.
    m_shown.clear();
    m_dates = {};
    // With no rows there is nothing to reset, and the view is not signalled.
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows = {};
    endResetModel();
}

EntryListModel::Fill EntryListModel::beginFill(qint64 journalId)
{
    clear();
    m_journalId = journalId;
    m_sinceFlush.restart();
    // clear() has already advanced the generation; this second call gives the new fill the ticket
    // that is now current.
    return Fill(*this, m_generation.next());
}

void EntryListModel::flushPending()
{
    // The timer restarts even when nothing is pending, so add() waits another 50 ms before it
    // checks again.
    m_sinceFlush.restart();
    if (m_pending.empty())
        return;
    const int first = lineCount();
    // With 10 lines shown and 3 pending, the view is told of rows 10 to 12 before they are
    // appended.
    beginInsertRows({}, first, first + static_cast<int>(m_pending.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(m_pending.begin()),
                  std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    endInsertRows();
}

EntryLine EntryListModel::line(int row) const
{
    // at() throws std::out_of_range for a row outside the list.
    const Row& stored = m_rows.at(static_cast<size_t>(row));
    const Date& date = m_dates.at(stored.date);
    return EntryLine{m_journalId, stored.entryId, date.iso, stored.isoTime, date.text};
}

std::optional<QByteArray> EntryListModel::readText(int row) const
{
    try {
        return m_texts(m_journalId, m_rows.at(static_cast<size_t>(row)).entryId);
    } catch (const ProcedureFailure&) {
        return std::nullopt; // shown empty; a command on the line reports it
    }
}

QString EntryListModel::entryText(int row) const
{
    return QString::fromUtf8(readText(row).value_or(QByteArray()));
}

QString EntryListModel::shownEntry(int row) const
{
    // Texts kept in the cache are reused; each insert costs 1, so at most 512 rows stay cached.
    if (const QString* kept = m_shown.object(row))
        return *kept;
    const QString shown = shownPart(readText(row).value_or(QByteArray()));
    // The cache owns the new QString and may evict it at any time, so the local copy is the one
    // returned.
    m_shown.insert(row, new QString(shown));
    return shown;
}

int EntryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : lineCount();
}

int EntryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const
{
    // The bounds check is what makes the unchecked m_rows[] below safe to index.
    if (!index.isValid() || index.row() >= lineCount() || role != Qt::DisplayRole)
        return {};
    const Row& stored = m_rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case DateColumn:
        return m_dates[stored.date].text;
    case TimeColumn:
        return line(index.row()).timeText();
    case EntryColumn:
        return shownEntry(index.row());
    default:
        return {};
    }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section check stops at() from going past the end of the headers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_headers.size())
        return {};
    return m_headers.at(section);
}
