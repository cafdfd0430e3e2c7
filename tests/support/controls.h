#pragma once

// The program's windows as a test sees them: every control found by its design
// name (its object name), and real mouse clicks and choices on them.

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class EntryDialog;
class EntryListModel;
class NewJournalDialog;
class QDate;
class QTime;
class MultiLineTextBox;
class QComboBox;
class QDateEdit;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QTimeEdit;
class QTreeView;
class WindowPointer;
class cSysTray;

// The control of that object name, of that type; the test ends when there is
// none.
QObject* designControl(const QObject& window, const char* name);
template <typename Control> Control* designControl(const QObject& window, const char* name)
{
    return static_cast<Control*>(designControl(window, name));
}

// A real left click on a button (inside a modal loop when the button opens one).
void click(QPushButton* button);
// A journal chosen in the box as a user chooses it (the box's activated signal).
void chooseItem(QComboBox* box, int index);
// A real click on a row of a list, and on the list's empty area below its rows.
void clickRow(QTreeView* view, int row);
void clickEmptyArea(QTreeView* view);
// With QUILLVANE_SCREENSHOTS set, a picture of the widget as it is shown goes
// there (docs/screenshots holds those of a run).
void screenshot(QWidget* widget, const QString& name);
// The modal dialog shown now if it has that design name ("Form2"), else null.
QWidget* shownDialog(const char* designName);

struct MainWindowControls {
    explicit MainWindowControls(QWidget& window);

    QGroupBox* Frame1;
    QGroupBox* Frame2;
    QGroupBox* Frame3;
    QGroupBox* Frame4;
    QLabel* Label1;
    QLabel* Label2;
    QComboBox* Combo1;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QPushButton* PushButton1; // New Journal
    QPushButton* PushButton2; // Delete Journal
    QPushButton* PushButton3; // Add New Entry
    QPushButton* PushButton4; // Delete Entry
    QPushButton* PushButton5; // Edit Selected Entry
    QPushButton* PushButton6; // Export Journal
    QPushButton* PushButton7; // Open Journal
    QPushButton* PushButton8; // Rename Journal
    QPushButton* PushButton9; // Search
    QPushButton* PushButton10; // Close Journal
    QTreeView* ListView1;
    MultiLineTextBox* txtJournal;
    cSysTray* cSysTray1;

    EntryListModel& entryList() const;
    QString paneText() const;
    WindowPointer& mousePointer() const;

private:
    QWidget* m_window;
};

struct NewJournalControls {
    explicit NewJournalControls(QWidget& dialog);

    NewJournalDialog* window;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Text1; // name
    QLineEdit* Text2; // password
    QLineEdit* Text3; // password again
    QPushButton* PushButton1; // OK
    QPushButton* PushButton2; // Cancel
};

struct EntryDialogControls {
    explicit EntryDialogControls(QWidget& dialog);

    EntryDialog* window;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QDateEdit* DateTimePicker1;
    QTimeEdit* DateTimePicker2;
    MultiLineTextBox* Text1;
    QPushButton* PushButton1; // Add / Update
    QPushButton* PushButton2; // Cancel
};

// Runs `act` on the controls of the modal dialog of that design name once it
// shows ("Form2", "Form3"), then closes the dialog if it is still open. Nothing
// runs when another window is shown.
template <typename Controls>
void whenDialogShown(const char* designName, std::function<void(Controls&)> act)
{
    QTimer::singleShot(0, [designName, act] {
        QWidget* dialog = shownDialog(designName);
        if (!dialog)
            return;
        Controls controls(*dialog);
        act(controls);
        if (dialog->isVisible())
            dialog->close();
    });
}

// Saves an entry through the dialog that `button` opens (Add New Entry, Edit
// Selected Entry) with that date, time and text.
void saveEntryWith(QPushButton* button, const QDate& date, const QTime& time, const QString& text);

// Runs `act` on the next modal widget of type Widget for which `wanted` holds
// (the first when it is not given), as soon as it shows.
template <typename Widget>
void whenModal(std::function<void(Widget&)> act, std::function<bool(const Widget&)> wanted = {})
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, wanted] {
        auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget());
        if (widget && (!wanted || wanted(*widget))) {
            poll->deleteLater();
            poll->stop();
            act(*widget);
        }
    });
    poll->start(10);
}

// A name typed into a file dialog's name box, then Return.
void typeFileName(QFileDialog& dialog, const QString& name);
