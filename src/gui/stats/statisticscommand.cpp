/*
 * Counts the open journal's entries and shows the totals in a statistics dialog. showStatistics
 * takes the journal id from the entry view's listing. It then feeds each stored entry's date and
 * text to a JournalStatsCounter inside a guarded step, with the hourglass pointer shown. The
 * dialog opens only when that step succeeded.
 */
#include "gui/stats/statisticscommand.h"

#include "core/store/journalstore.h"
#include "core/store/textforms.h"
#include "gui/common/commandcontext.h"
#include "gui/common/windowpointer.h"
#include "gui/entries/entryview.h"
#include "gui/journals/journalchooser.h"
#include "gui/stats/statisticsdialog.h"

StatisticsCommand::StatisticsCommand(const CommandContext& context, JournalChooser& journals,
                                     EntryView& entries)
    : m_context(context)
    , m_journals(journals)
    , m_entries(entries)
{
}

void StatisticsCommand::showStatistics()
{
    const std::optional<EntryView::Listing> listing = m_entries.listing();
    // Without a listing there is no journal id to read from, so nothing is counted or shown.
    if (!listing)
        return;
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.showStatistics"));
    JournalStatsCounter counter;
    const bool counted = g.step(100, [&] {
        HourglassScope hourglass(m_context.pointer);
        m_context.store.forEachEntryRecord(listing->journalId, [&](const EntryRecord& record) {
            counter.add(TextForms::fromIsoDate(record.date), QString::fromUtf8(record.entryUtf8));
            return true;
        });
    });
    if (!counted)
        return;
    const QDate today = QDate::currentDate();
    // Today is read once and given both to the counter's result and to the dialog, so the figures
    // and the heat map end on the same day.
    StatisticsDialog dialog(m_journals.chosenName(), counter.result(today), today,
                            &m_context.window);
    dialog.exec();
}
