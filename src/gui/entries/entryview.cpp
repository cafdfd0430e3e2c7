#include "gui/entries/entryview.h"

#include "gui/common/windowservices.h"

#include <QItemSelectionModel>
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
    m_model.clear();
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
