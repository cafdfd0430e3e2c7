#include "gui/entries/entryview.h"

#include "gui/common/windowservices.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeView>

EntryView::EntryView(QTreeView& list, EntryListModel& model, MultiLineTextBox& pane)
    : m_list(list)
    , m_model(model)
    , m_pane(pane)
{
}

std::optional<EntryLine> EntryView::selectedLine() const
{
    const QModelIndex current = m_list.currentIndex();
    if (m_model.lineCount() == 0 || !current.isValid()
        || !m_list.selectionModel()->isRowSelected(current.row(), {}))
        return std::nullopt;
    return m_model.line(current.row());
}

void EntryView::clearList()
{
    m_listing.reset();
    m_model.clear();
}

EntryView::Place EntryView::place() const
{
    return Place{selectedLine(), m_list.verticalScrollBar()->value()};
}

bool EntryView::restorePlace(const Place& place)
{
    // The scroll range follows the new rows only once the list is laid out.
    m_list.doItemsLayout();
    m_list.verticalScrollBar()->setValue(place.scroll);
    if (!place.selected)
        return false;
    int found = -1;
    for (int row = 0; row < m_model.lineCount() && found < 0; ++row)
        if (m_model.line(row).entryId == place.selected->entryId)
            found = row;
    for (int row = 0; row < m_model.lineCount() && found < 0; ++row)
        if (m_model.line(row).isoDate == place.selected->isoDate)
            found = row;
    if (found < 0)
        return false;
    m_list.selectionModel()->setCurrentIndex(
        m_model.index(found, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

ViewGeneration::Ticket EntryView::clearPane()
{
    m_pane.setText(QStringLiteral(""));
    return m_paneFills.next();
}

void EntryView::setPaneText(const QString& text)
{
    m_pane.setText(text);
}
