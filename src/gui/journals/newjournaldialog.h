#pragma once

#include "gui/common/windowpointer.h"

#include <QDialog>

class JournalStore;
class Prompts;
class QLabel;
class QLineEdit;
class QPushButton;
struct CommandContext;

// "Add New Journal": a name and its password twice. On OK it checks the input,
// refuses a name another journal has (letter case aside), stores the journal,
// emits journalAdded() for its caller to rebuild the journal list, and closes.
class NewJournalDialog : public QDialog {
    Q_OBJECT

public:
    // context: the main window's; the dialog's boxes belong to the dialog.
    explicit NewJournalDialog(const CommandContext& context);

    WindowPointer& mousePointer() { return m_pointer; }

signals:
    void journalAdded();

private:
    void buildControls();
    void load();
    void addJournal();
    // Stores the journal; the recovery key to show once, empty for none.
    QString storeJournal(const QString& name, const QString& password);
    void cancel();

    Prompts& m_prompts;
    JournalStore& m_store;
    QString m_programFolder;
    WindowPointer m_pointer;

    QLabel* m_nameLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLabel* m_retypeLabel = nullptr;
    QLineEdit* m_nameBox = nullptr;
    QLineEdit* m_passwordBox = nullptr;
    QLineEdit* m_retypeBox = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_adding = false;
};
