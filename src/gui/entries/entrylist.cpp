// The entry list of the open journal and the entry pane.
#include "gui/mainwindow/form1.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "core/entries/entrylistmodel.h"
#include "core/entries/entrytext.h"
#include "core/store/journalstore.h"

#include <QCoreApplication>
#include <QLineEdit>

// Fills the list with the selected journal's entries, one line per stored record. The model is
// emptied before the password result is checked, so a refused password leaves the list empty
// instead of showing the previous journal's lines. processEvents between records lets other
// commands run in the middle of a fill, which is why the loop checks after each record whether the
// fill is still current.
void Form1::listJournalEntries()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.listJournalEntries"));
    if (journalListIndex() < 0)
        return;
    JournalItem::Parts journal;
    g.step(104, [&] { journal = selectedJournal(); });
    bool passed = false;
    g.step(106, [&] { passed = checkJournalPassword(); });
    g.step(108, [&] { m_entryModel->clear(); });
    if (!passed)
        return;
    g.step(112, [&] { Text1->setEnabled(false); });
    g.step(114, [&] { m_pointer.set(WindowPointer::Hourglass); });
    // The fill is begun outside the guarded steps so that step 126 can finish it whether the loop
    // ran to the end or stopped early.
    EntryListModel::Fill fill = m_entryModel->beginFill();
    g.step(116, [&] {
        EntryTextMaker texts;
        dbConnection().forEachEntryRecord(journal.journalId, [&](const EntryRecord& record) {
            fill.add(texts.line(journal.journalId, record));
            QCoreApplication::processEvents();
            // Another fill, or a command that emptied the list, took over.
            return !fill.isStale();
        });
    });
    g.step(126, [&] { fill.finish(); });
    g.step(128, [&] { m_pointer.set(WindowPointer::Default); });
}

void Form1::ListView1_Click()
{
    showDateEntries();
}

void Form1::showDateEntries()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.showDateEntries"));
    // Each call takes a new pane generation. Example: call A holds 5, and a click handled inside
    // A's processEvents runs call B with 6. A then sees 5 != 6, stops its loop and leaves the pane
    // to B.
    const quint64 generation = ++m_paneGeneration;
    // Emptied first, so an empty list or a missing selection leaves a blank pane.
    txtJournal->setText(QStringLiteral(""));
    if (m_entryModel->lineCount() == 0)
        return;
    const int row = selectedEntryRow();
    if (row < 0)
        return;
    const EntryLine line = m_entryModel->line(row);
    m_pointer.set(WindowPointer::Hourglass);
    QString pane;
    bool current = true;
    g.step(110, [&] {
        EntryTextMaker texts;
        dbConnection().forEachEntryOfDate(line.journalId, line.isoDate, [&](const EntryRow& entry) {
            appendPaneBlock(pane, texts.timeText(entry.time), entry.entry);
            QCoreApplication::processEvents();
            current = generation == m_paneGeneration;
            return current;
        });
    });
    // Only the newest call writes its text, so an interrupted fill never overwrites a later one.
    if (current)
        txtJournal->setText(pane);
    m_pointer.set(WindowPointer::Default);
}
