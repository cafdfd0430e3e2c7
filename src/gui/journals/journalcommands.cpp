// The journal list and the journal commands of the main window.
#include "gui/mainwindow/form1.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "core/entries/entrylistmodel.h"
#include "gui/journals/form2.h"
#include "core/journals/journalitem.h"
#include "core/journals/passwords.h"
#include "core/store/journalstore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>

void Form1::listJournals()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.listJournals"));
    const quint64 generation = ++m_journalListGeneration;
    g.step(102, [&] { m_pointer.set(WindowPointer::Hourglass); });
    g.step(104, [&] { journalData.clear(); });
    g.step(106, [&] { Combo1->clear(); });
    g.step(108, [&] { m_entryModel->clear(); });
    g.step(110, [&] { Text1->setText(QStringLiteral("")); });
    g.step(112, [&] {
        ++m_paneGeneration;
        txtJournal->setText(QStringLiteral(""));
    });
    g.step(114, [&] {
        // Names reach the combo box in batches; the hidden data goes with them,
        // so both lists always hold the same journals.
        QStringList names;
        QStringList data;
        QElapsedTimer sinceFlush;
        sinceFlush.start();
        auto flush = [&] {
            const bool wasEmpty = Combo1->count() == 0;
            Combo1->addItems(names);
            journalData.append(data);
            if (wasEmpty)
                Combo1->setCurrentIndex(-1); // adding the first items selects one
            names.clear();
            data.clear();
            sinceFlush.restart();
        };
        dbConnection().forEachJournal([&](const JournalRow& row) {
            names.append(row.name);
            data.append(JournalItem::make(row.id, row.password));
            if (sinceFlush.elapsed() >= 50)
                flush();
            QCoreApplication::processEvents();
            // A list rebuilt meanwhile (by a command run from the event loop)
            // replaces this one.
            return generation == m_journalListGeneration;
        });
        if (generation == m_journalListGeneration)
            flush();
    });
    if (generation == m_journalListGeneration)
        g.step(118, [&] { Combo1->setCurrentIndex(-1); });
    g.step(120, [&] { m_pointer.set(WindowPointer::Default); });
}

namespace {
void closeJournalViews(Form1& form)
{
    form.Text1->setEnabled(true);
    form.entryList().clear();
    form.txtJournal->setText(QStringLiteral(""));
    form.Text1->setText(QStringLiteral(""));
}
} // namespace

void Form1::Combo1_Click()
{
    ++m_paneGeneration;
    closeJournalViews(*this);
}

void Form1::Combo1_Change()
{
    // Typing in the box does what choosing an item does.
    Combo1_Click();
}

bool Form1::checkJournalPassword()
{
    const int index = journalListIndex();
    const JournalItem::Parts journal = selectedJournal();
    if (journal.storedPassword.isEmpty())
        return true;
    const QString typed = Text1->text();
    const Passwords::Check result = Passwords::check(journal.storedPassword, typed);
    if (result == Passwords::Check::Failed) {
        messageBox(QStringLiteral("Invalid Password."));
        Text1->setFocus();
        return false;
    }
    if (result == Passwords::Check::PassedPlainText) {
        // A password kept in the clear by an older file: store its hash now. If
        // the file cannot be written, the check still passed; the next one
        // tries again.
        try {
            const QString hash = Passwords::storedValueFor(typed);
            dbConnection().setJournalPassword(journal.journalId, hash);
            if (index >= 0 && index < journalData.size())
                journalData[index] = JournalItem::make(journal.journalId, hash);
        } catch (const ProcedureFailure&) {
        }
    }
    return true;
}

void Form1::PushButton7_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton7_Click"));
    g.step(100, [&] { listJournalEntries(); });
}

void Form1::PushButton10_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton10_Click"));
    ++m_paneGeneration;
    g.step(100, [&] { Text1->setEnabled(true); });
    g.step(102, [&] { m_entryModel->clear(); });
    g.step(104, [&] { txtJournal->setText(QStringLiteral("")); });
    g.step(106, [&] { Text1->setText(QStringLiteral("")); });
}

void Form1::PushButton1_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton1_Click"));
    g.step(100, [&] {
        Form2 dialog(*this);
        dialog.exec();
    });
}

void Form1::PushButton8_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton8_Click"));
    if (journalListIndex() < 0)
        return;
    JournalItem::Parts journal;
    g.step(102, [&] { journal = selectedJournal(); });
    bool passed = false;
    g.step(104, [&] { passed = checkJournalPassword(); });
    if (!passed)
        return;
    QString newName;
    g.step(106, [&] {
        newName = m_prompts.inputBox(this, u"Rename [" + Combo1->currentText() + u"] to :",
                                     QStringLiteral("Rename Journal"), QStringLiteral(""));
    });
    if (newName.isEmpty())
        return;
    const QString problem = JournalStore::unstorableText(newName, QStringLiteral("The new name"));
    if (!problem.isEmpty()) {
        messageBox(problem);
        return;
    }
    g.step(110, [&] {
        journal = selectedJournal();
        dbConnection().renameJournal(journal.journalId, newName);
    });
    g.step(112, [&] { listJournals(); });
}

void Form1::PushButton2_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton2_Click"));
    if (journalListIndex() < 0)
        return;
    JournalItem::Parts journal;
    g.step(102, [&] { journal = selectedJournal(); });
    bool passed = false;
    g.step(104, [&] { passed = checkJournalPassword(); });
    if (!passed)
        return;
    int answer = MessageAnswer::No;
    g.step(106, [&] {
        answer = messageBox(u"Are you sure you want to delete " + Combo1->currentText() + u'?',
                            MessageStyle::YesNo);
    });
    if (answer != MessageAnswer::Yes)
        return;
    g.step(108, [&] { journal = selectedJournal(); });
    g.step(110, [&] { dbConnection().deleteJournal(journal.journalId); });
    g.step(112, [&] { listJournals(); });
}
