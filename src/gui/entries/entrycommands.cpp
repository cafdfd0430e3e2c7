// The entry commands of the main window: add, edit, delete and search.
#include "gui/mainwindow/form1.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "core/entries/entrylistmodel.h"
#include "core/entries/entrytext.h"
#include "gui/entries/form3.h"
#include "core/store/journalstore.h"
#include "core/store/textforms.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <memory>

namespace {
// Blanks at both ends removed; other white space counts as text.
QString trimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}
} // namespace

void Form1::PushButton3_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton3_Click"));
    if (journalListIndex() < 0)
        return;
    QString journalId;
    g.step(102, [&] { journalId = selectedJournal().journalId; });
    std::unique_ptr<Form3> dialog;
    g.step(104, [&] {
        dialog = std::make_unique<Form3>(*this);
        const int row = selectedEntryRow();
        const QDate lineDate =
            row >= 0 ? TextForms::fromIsoDate(m_entryModel->line(row).isoDate) : QDate();
        dialog->DateTimePicker1->setDate(lineDate.isValid() ? lineDate : QDate::currentDate());
    });
    if (!dialog)
        return;
    g.step(106, [&] { dialog->DateTimePicker2->setTime(QTime::currentTime()); });
    g.step(108, [&] { dialog->journalId = journalId; });
    g.step(110, [&] { dialog->exec(); });
}

void Form1::PushButton5_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton5_Click"));
    const int row = selectedEntryRow();
    if (m_entryModel->lineCount() == 0 || row < 0)
        return;
    const EntryLine line = m_entryModel->line(row);
    std::unique_ptr<Form3> dialog;
    g.step(102, [&] {
        dialog = std::make_unique<Form3>(*this);
        dialog->DateTimePicker1->setDate(TextForms::fromIsoDate(line.isoDate));
    });
    if (!dialog)
        return;
    g.step(104, [&] { dialog->DateTimePicker1->setEnabled(false); });
    g.step(106, [&] { dialog->DateTimePicker2->setTime(TextForms::fromIsoTime(line.isoTime)); });
    g.step(108, [&] { dialog->Text1->setText(line.entry()); });
    g.step(110, [&] {
        dialog->oldEntryTime = line.timeText();
        dialog->editedEntryId = line.entryId;
    });
    g.step(112, [&] { dialog->journalId = line.journalId; });
    g.step(114, [&] { dialog->setWindowTitle(QStringLiteral("Update Entry")); });
    g.step(116, [&] { dialog->PushButton1->setText(QStringLiteral("Update")); });
    g.step(118, [&] { dialog->exec(); });
}

void Form1::PushButton4_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton4_Click"));
    const int row = selectedEntryRow();
    if (m_entryModel->lineCount() == 0 || row < 0)
        return;
    const EntryLine line = m_entryModel->line(row);
    int answer = MessageAnswer::No;
    g.step(102, [&] {
        answer = messageBox(u"Are you sure you want to delete " + line.dateText + u'?',
                            MessageStyle::YesNo);
    });
    if (answer != MessageAnswer::Yes)
        return;
    g.step(106, [&] { dbConnection().deleteEntriesOfDate(line.journalId, line.isoDate); });
    g.step(108, [&] { listJournalEntries(); });
}

void Form1::PushButton9_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton9_Click"));
    if (trimBlanks(Text2->text()).isEmpty()) {
        messageBox(QStringLiteral("You forgot to input search entry."));
        Text2->setFocus();
        return;
    }
    if (journalListIndex() < 0)
        return;
    JournalItem::Parts journal;
    g.step(106, [&] { journal = selectedJournal(); });
    bool passed = false;
    g.step(108, [&] { passed = checkJournalPassword(); });
    g.step(110, [&] { m_entryModel->clear(); });
    if (!passed)
        return;
    g.step(114, [&] { m_pointer.set(WindowPointer::Hourglass); });
    EntryListModel::Fill fill = m_entryModel->beginFill();
    g.step(116, [&] {
        EntryTextMaker texts;
        EntrySearch search(texts);
        dbConnection().forEachEntryRecord(journal.journalId, [&](const EntryRecord& record) {
            // The phrase is read afresh for every row, as typed at that moment.
            if (search.matches(Text2->text(), record))
                fill.add(texts.line(journal.journalId, record));
            QCoreApplication::processEvents();
            return !fill.isStale();
        });
    });
    g.step(126, [&] { fill.finish(); });
    g.step(128, [&] { m_pointer.set(WindowPointer::Default); });
}
