#pragma once

#include "core/common/rowloop.h"
#include "core/entries/entrylistmodel.h"

#include <optional>

class MultiLineTextBox;
class QTreeView;

// The entry list and the entry pane of the main window, as the commands see
// them: the listed lines, the selected one, and the pane's text.
class EntryView {
public:
    EntryView(QTreeView& list, EntryListModel& model, MultiLineTextBox& pane);

    EntryListModel& model() { return m_model; }
    // The selected line, nothing when no line is listed or none is selected.
    std::optional<EntryLine> selectedLine() const;
    // Empties the list; a fill of it stops.
    void clearList();
    // Empties the pane; a fill of it stops. The ticket is the new pane fill's.
    ViewGeneration::Ticket clearPane();
    void setPaneText(const QString& text);

private:
    QTreeView& m_list;
    EntryListModel& m_model;
    MultiLineTextBox& m_pane;
    ViewGeneration m_paneFills;
};
