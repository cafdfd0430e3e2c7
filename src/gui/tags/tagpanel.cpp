/*
 * Lists a journal's tags with their counts and counts only while the list can be seen. showJournal
 * marks the list stale and counts at once when visible; otherwise showEvent counts at the next
 * show. recount reads every entry of the journal through the store and fills the list unless a
 * newer count has taken over.
 */
#include "gui/tags/tagpanel.h"

#include "core/store/journalstore.h"
#include "core/tags/tags.h"

TagPanel::TagPanel(JournalStore& store, QWidget* parent)
    : QListWidget(parent)
    , m_store(store)
{
    // Each item keeps its tag with the '#' in Qt::UserRole, and that is what a click emits.
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit tagChosen(item->data(Qt::UserRole).toString()); });
}

void TagPanel::showJournal(std::optional<qint64> journalId)
{
    m_journalId = journalId;
    m_stale = true;
    if (isVisible())
        recount();
}

void TagPanel::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    if (m_stale)
        recount();
}

void TagPanel::recount()
{
    m_stale = false;
    // The list is emptied before the journal is checked, so no journal, or a closed store, leaves
    // it empty.
    clear();
    RowLoop loop(m_counts.next());
    if (!m_journalId || !m_store.isOpen())
        return;
    Tags::Counts counts;
    try {
        m_store.forEachEntryRecord(*m_journalId, [&](const EntryRecord& record) {
            counts.addUtf8(record.entryUtf8);
            return loop.next();
        });
    } catch (const StoreError&) {
        // An entry that cannot be read is reported by the list; the others count.
    }
    // A count overtaken by a newer one adds nothing to the list it cleared.
    if (!loop.finish())
        return;
    for (const QString& tag : counts.byUse()) {
        auto* item =
            new QListWidgetItem(QStringLiteral("#%1 (%2)").arg(tag).arg(counts.count(tag)), this);
        item->setData(Qt::UserRole, QString(u'#' + tag));
    }
}

QStringList TagPanel::lines() const
{
    QStringList shown;
    for (int row = 0; row < count(); ++row)
        shown.append(item(row)->text());
    return shown;
}
