/*
 * Keeps the main window's entry list and entry pane in step with the commands. It records which
 * listing is shown and tells one listener whenever that listing is set or cleared. It saves the
 * user's place and finds it again after a refill, and selects rows by entry id or date. It fills
 * the pane with text and the matching Markdown. Every pane text change re-marks the current
 * search, and the Markdown is rendered only while the rendered view is shown, so setPaneText and
 * showRendered share the stored Markdown.
 */
#include "gui/entries/entryview.h"

#include "gui/common/windowservices.h"
#include "gui/entries/markdownview.h"

#include "core/tags/tags.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTextDocument>
#include <QTreeView>

EntryView::EntryView(QTreeView& list, EntryListModel& model, MultiLineTextBox& pane,
                     MarkdownView& rendered)
    : m_list(list)
    , m_model(model)
    , m_pane(pane)
    , m_rendered(rendered)
{
}

std::optional<EntryLine> EntryView::selectedLine() const
{
    const QModelIndex current = m_list.currentIndex();
    // A current index alone is not enough: its row must also be selected. An empty model yields
    // nothing even if the view still holds an index.
    if (m_model.lineCount() == 0 || !current.isValid()
        || !m_list.selectionModel()->isRowSelected(current.row(), {}))
        return std::nullopt;
    return m_model.line(current.row());
}

void EntryView::setListing(const Listing& listing)
{
    m_listing = listing;
    if (m_listingChanged)
        m_listingChanged();
}

void EntryView::clearList()
{
    m_listing.reset();
    m_model.clear();
    if (m_listingChanged)
        m_listingChanged();
}

EntryView::Place EntryView::place() const
{
    return Place{selectedLine(), m_list.verticalScrollBar()->value()};
}

bool EntryView::restorePlace(const Place& place)
{
    // The scroll range follows the new rows only once the list is laid out.
    m_list.doItemsLayout();
    // The scroll offset is restored even when nothing was selected, so the view still returns to
    // where the user was.
    m_list.verticalScrollBar()->setValue(place.scroll);
    if (!place.selected)
        return false;
    // The entry id is matched first. If that entry is no longer listed, the first line of the same
    // date is chosen, and only when the date is gone too does the call return false.
    int found = -1;
    for (int row = 0; row < m_model.lineCount() && found < 0; ++row)
        if (m_model.line(row).entryId == place.selected->entryId)
            found = row;
    if (found < 0)
        found = firstRowOf(place.selected->isoDate);
    if (found < 0)
        return false;
    select(found);
    return true;
}

bool EntryView::selectDate(const QString& isoDate)
{
    const int row = firstRowOf(isoDate);
    if (row < 0)
        return false;
    select(row);
    // restorePlace relies on the saved scroll value instead, but here the chosen row is scrolled
    // into view.
    m_list.scrollTo(m_model.index(row, 0));
    return true;
}

namespace {
struct SearchTerm {
    QString text;
    QTextDocument::FindFlags flags;
};

// What a search phrase finds: the phrase exactly, or its tags in any case and
// its other words exactly.
QList<SearchTerm> searchTerms(const QString& phrase)
{
    // A phrase with no tags is one case-sensitive term. Example: if parsing gives tags {travel}
    // and words "rain", the terms are "#travel" in any case and "rain" exactly.
    const Tags::Query query = Tags::parseQuery(phrase);
    if (query.tags.isEmpty())
        return {{phrase, QTextDocument::FindCaseSensitively}};
    QList<SearchTerm> terms;
    for (const QString& tag : query.tags)
        terms.append({u'#' + tag, {}});
    if (!query.words.isEmpty())
        terms.append({query.words, QTextDocument::FindCaseSensitively});
    return terms;
}
} // namespace

void EntryView::markSearch()
{
    QList<QTextEdit::ExtraSelection> marks;
    if (m_listing && !m_listing->search.isEmpty()) {
        QTextCharFormat found;
        found.setBackground(QColor(255, 224, 102));
        const QTextDocument* document = m_pane.document();
        for (const SearchTerm& term : searchTerms(m_listing->search)) {
            // Each search starts from the previous match's cursor, so every occurrence is marked
            // in turn. A null cursor means there are no more matches.
            QTextCursor place = document->find(term.text, 0, term.flags);
            for (; !place.isNull(); place = document->find(term.text, place, term.flags))
                marks.append({place, found});
        }
    }
    // This is also called with an empty list when there is no search, which removes the marks left
    // by an earlier search.
    m_pane.setExtraSelections(marks);
}

int EntryView::firstRowOf(const QString& isoDate) const
{
    for (int row = 0; row < m_model.lineCount(); ++row)
        if (m_model.line(row).isoDate == isoDate)
            return row;
    return -1;
}

void EntryView::select(int row)
{
    // Replaces any selection with the whole row and makes it current, which is what selectedLine
    // requires.
    m_list.selectionModel()->setCurrentIndex(
        m_model.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

ViewGeneration::Ticket EntryView::clearPane()
{
    setPaneText(QStringLiteral(""), QStringLiteral(""));
    // The ticket is taken after the pane is emptied. A fill still holding an earlier ticket is
    // then outdated.
    return m_paneFills.next();
}

void EntryView::setPaneText(const QString& text, const QString& markdown)
{
    m_pane.setText(text);
    // The marks are recomputed after every text change, because the earlier selections point into
    // the replaced text.
    markSearch();
    m_markdown = markdown;
    // Rendered only when it shows: a long entry as written costs nothing.
    if (m_showsRendered)
        m_rendered.setMarkdownText(m_markdown);
}

void EntryView::showRendered(bool rendered)
{
    m_showsRendered = rendered;
    // Rendered on switching, because setPaneText skipped rendering while this view was hidden.
    if (rendered)
        m_rendered.setMarkdownText(m_markdown);
    m_rendered.setVisible(rendered);
    m_pane.setVisible(!rendered);
}
