#pragma once

#include "core/common/procedureguard.h"
#include "gui/common/windowpointer.h"

#include <QDialog>

class Form1;
class QLabel;
class QLineEdit;
class QPushButton;

// "Add New Journal": a name and its password twice. On OK it checks the input,
// refuses a name another journal has (letter case aside), stores the journal,
// has the main window rebuild its journal list, and closes.
class Form2 : public QDialog {
    Q_OBJECT

public:
    explicit Form2(Form1& mainWindow);

    void Form_Load();
    void PushButton1_Click(); // OK
    void PushButton2_Click(); // Cancel

    WindowPointer& mousePointer() { return m_pointer; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;

private:
    ProcedureGuard guard(const QString& location);
    void buildControls();

    Form1& m_mainWindow;
    WindowPointer m_pointer;
};
