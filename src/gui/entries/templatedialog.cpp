/*
 * Edits the text a new entry starts with, either for every journal or for one journal, and reads
 * and writes it through EntryTemplates keyed by journal id. The scope combo box carries that id as
 * item data. Changing the scope reloads the text for the new scope, and OK writes the edited text
 * back for whichever scope is current, then closes.
 */
#include "gui/entries/templatedialog.h"

#include "core/entries/entrytemplate.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TemplateDialog::TemplateDialog(QWidget* parent, qint64 journalId, const QString& journalName)
    : QDialog(parent)
    , m_journalId(journalId)
{
    setObjectName(QStringLiteral("templateDialog"));
    setWindowTitle(QStringLiteral("Entry Template"));
    auto* layout = new QVBoxLayout(this);
    m_scope = new QComboBox(this);
    m_scope->setObjectName(QStringLiteral("templateScope"));
    m_scope->addItem(QStringLiteral("All journals"), EntryTemplates::kAllJournals);
    if (journalId != 0)
        m_scope->addItem(QStringLiteral("Only \"%1\"").arg(journalName), journalId);
    // With journalId 0 only the all-journals item exists, so count() - 1 selects it; otherwise the
    // journal's own item, added last, starts selected.
    m_scope->setCurrentIndex(m_scope->count() - 1);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("templateText"));
    auto* help = new QLabel(QStringLiteral("A new entry starts with this text; {date}, {time} "
                                           "and {weekday} are filled in."),
                            this);
    help->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_scope);
    layout->addWidget(m_text);
    layout->addWidget(help);
    layout->addWidget(buttons);
    resize(420, 260);
    // The first load is explicit because the scope signal is connected only afterwards, so setting
    // the index above loaded nothing.
    showTemplate();
    // Switching scope replaces the edit box with the stored text of the new scope, so unsaved
    // edits to the previous scope are dropped.
    connect(m_scope, &QComboBox::currentIndexChanged, this, &TemplateDialog::showTemplate);
    connect(buttons, &QDialogButtonBox::accepted, this, &TemplateDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

qint64 TemplateDialog::scopeJournal() const
{
    // The item data is kAllJournals or the journal id, and the same key serves both reading and
    // saving.
    return m_scope->currentData().toLongLong();
}

void TemplateDialog::showTemplate()
{
    m_text->setPlainText(EntryTemplates::templateOf(scopeJournal()));
}

void TemplateDialog::save()
{
    EntryTemplates::setTemplate(scopeJournal(), m_text->toPlainText());
    accept();
}
