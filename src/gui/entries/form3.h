#pragma once

#include "core/common/procedureguard.h"
#include "gui/common/windowpointer.h"

#include <QDialog>

class Form1;
class MultiLineTextBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

// "Journal Entry": the date, time and text of one entry. In add mode (save
// button "Add") it stores a new entry; in update mode ("Update") it changes the
// time and text of the one entry being edited. Either way the main window
// reloads its entry list before the dialog closes.
class Form3 : public QDialog {
    Q_OBJECT

public:
    explicit Form3(Form1& mainWindow);

    void Form_Load();
    void PushButton1_Click(); // Add / Update
    void PushButton2_Click(); // Cancel

    WindowPointer& mousePointer() { return m_pointer; }

    // Set by the commands before the dialog is shown.
    QString journalId;
    QString oldEntryTime; // the Time text of the line being edited
    qint64 editedEntryId = 0; // which entry an update changes

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QTimeEdit* DateTimePicker2 = nullptr;
    MultiLineTextBox* Text1 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;

private:
    ProcedureGuard guard(const QString& location);
    void buildControls();

    Form1& m_mainWindow;
    WindowPointer m_pointer;
};
