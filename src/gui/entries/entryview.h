#pragma once

#include "core/common/rowloop.h"
#include "core/entries/entrylistmodel.h"

#include <functional>
#include <optional>

class MarkdownView;
class MultiLineTextBox;
class QTreeView;

// The entry list and the entry pane of the main window, as the commands see
// them: the listed lines, the selected one, and the pane's text.
class EntryView {
public:
    // `rendered` shows the pane's entries as Markdown in the pane's place,
    // while the user wants them so.
    EntryView(QTreeView& list, EntryListModel& model, MultiLineTextBox& pane,
              MarkdownView& rendered);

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
    void setListing(const Listing& listing);
    // Called whenever the listing is set or cleared (the views that follow
    // the list: calendar, tags, caption).
    void onListingChanged(std::function<void()> changed) { m_listingChanged = std::move(changed); }
    Place place() const;
    // Selects the same entry again, or else a line of its date; false when
    // neither is listed.
    bool restorePlace(const Place& place);
    // Selects the first listed line of that date and shows it; false when
    // none is listed.
    bool selectDate(const QString& isoDate);
    // The selected line, nothing when no line is listed or none is selected.
    std::optional<EntryLine> selectedLine() const;
    // Empties the list; a fill of it stops.
    void clearList();
    // Empties the pane; a fill of it stops. The ticket is the new pane fill's.
    ViewGeneration::Ticket clearPane();
    // The pane's text, and the same entries as Markdown.
    void setPaneText(const QString& text, const QString& markdown);
    // Whether the pane shows its entries rendered, or as written.
    void showRendered(bool rendered);
    bool showsRendered() const { return m_showsRendered; }

private:
    // The listed search's phrase (or its tags and words) marked in the pane.
    void markSearch();
    int firstRowOf(const QString& isoDate) const;
    void select(int row);

    QTreeView& m_list;
    EntryListModel& m_model;
    MultiLineTextBox& m_pane;
    MarkdownView& m_rendered;
    QString m_markdown;
    bool m_showsRendered = false;
    ViewGeneration m_paneFills;
    std::optional<Listing> m_listing;
    std::function<void()> m_listingChanged;
};
