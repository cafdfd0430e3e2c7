#pragma once

#include <QDialog>

class QComboBox;
class QPlainTextEdit;

// "Entry Template": the text a new entry starts with, for all journals or
// for the chosen one alone; {date}, {time} and {weekday} are filled in.
// Saved on OK (EntryTemplates).
class TemplateDialog : public QDialog {
    Q_OBJECT

public:
    // journalId 0 (none chosen): only the template for all journals.
    TemplateDialog(QWidget* parent, qint64 journalId, const QString& journalName);

private:
    void showTemplate();
    void save();
    qint64 scopeJournal() const;

    qint64 m_journalId;
    QComboBox* m_scope = nullptr;
    QPlainTextEdit* m_text = nullptr;
};
