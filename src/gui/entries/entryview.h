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

    // What the list shows: a journal's entries, or those a search found.
    struct Listing {
        qint64 journalId = 0;
        QString search; // empty: every entry
    };
    // Where the user is in the list, to be found again after a refill.
    struct Place {
        std::optional<EntryLine> selected;
        int scroll = 0;
    };

    EntryListModel& model() { return m_model; }
    // Nothing while the list is empty because it was cleared, or while a
    // fill has not finished.
    const std::optional<Listing>& listing() const { return m_listing; }
    void setListing(const Listing& listing) { m_listing = listing; }
    Place place() const;
    // Selects the same entry again, or else a line of its date; false when
    // neither is listed.
    bool restorePlace(const Place& place);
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
    std::optional<Listing> m_listing;
};
