#include "core/entries/entrylistmodel.h"

#include "core/store/textforms.h"

namespace {
constexpr qint64 kFlushIntervalMs = 50;

// The view lays out a cell's whole text on every paint, about a second per
// megabyte; no column is wide enough to show more than this much of an entry.
constexpr qsizetype kShownEntryLength = 4096;

QString shownEntry(const QByteArray& entryUtf8)
{
    // Enough bytes for the shown characters (at most 3 bytes for each UTF-16
    // unit), so a character cut at the end of the bytes is never shown.
    const QString entry = QString::fromUtf8(entryUtf8.left(4 * kShownEntryLength));
    if (entry.size() <= kShownEntryLength)
        return entry;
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

bool EntryListModel::Fill::add(EntryLine line)
{
    if (isStale())
        return false;
    m_model->m_pending.push_back(std::move(line));
    if (m_model->m_sinceFlush.elapsed() >= kFlushIntervalMs)
        m_model->flushPending();
    return true;
}

void EntryListModel::Fill::finish()
{
    if (!isStale())
        m_model->flushPending();
}

EntryListModel::EntryListModel(QObject* parent)
    : QAbstractTableModel(parent)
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
    m_generation.next();
    m_pending.clear();
    if (m_lines.empty())
        return;
    beginResetModel();
    m_lines.clear();
    m_lines.shrink_to_fit();
    endResetModel();
}

EntryListModel::Fill EntryListModel::beginFill()
{
    clear();
    m_sinceFlush.restart();
    return Fill(*this, m_generation.next());
}

void EntryListModel::flushPending()
{
    m_sinceFlush.restart();
    if (m_pending.empty())
        return;
    const int first = lineCount();
    beginInsertRows({}, first, first + static_cast<int>(m_pending.size()) - 1);
    m_lines.insert(m_lines.end(), std::make_move_iterator(m_pending.begin()),
                   std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    endInsertRows();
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
    if (!index.isValid() || index.row() >= lineCount() || role != Qt::DisplayRole)
        return {};
    const EntryLine& entryLine = line(index.row());
    switch (index.column()) {
    case DateColumn:
        return entryLine.dateText;
    case TimeColumn:
        return entryLine.timeText();
    case EntryColumn:
        return shownEntry(entryLine.entryUtf8);
    default:
        return {};
    }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_headers.size())
        return {};
    return m_headers.at(section);
}
