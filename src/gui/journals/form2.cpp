/*
 * Builds and runs the modal Add New Journal dialog over the main window: name, password and
 * retyped password edits with OK and Cancel. The constructor lays out the controls, then Form_Load
 * applies colours, icon and hand pointer, each in a numbered ProcedureGuard step that reports
 * through the main window's prompts. OK checks in order for an empty name, mismatched passwords,
 * unstorable text and a taken name. It then inserts the journal with the password's stored value,
 * refreshes the main window's journal list and accepts.
 */
#include "gui/journals/form2.h"

#include "core/common/appinfo.h"
#include "gui/mainwindow/form1.h"
#include "gui/common/pointerfeedback.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "core/journals/passwords.h"
#include "core/store/journalstore.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Form2::Form2(Form1& mainWindow)
    : QDialog(&mainWindow,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_mainWindow(mainWindow)
    , m_pointer(this)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Add New Journal"));
    setModal(true);
    buildControls();
    Form_Load();
    installPointerFeedback(*this);
}

void Form2::buildControls()
{
    setFont(designFont(9));
    auto* grid = new QGridLayout;
    // Makes one label and edit pair, with the label as the edit's buddy and the caption also the
    // edit's accessible name, placed in columns 0 and 1 of the given grid row.
    auto addRow = [&](int row, QLabel*& label, QLineEdit*& box, const char* labelName,
                      const char* boxName, const QString& caption, bool password) {
        label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setMinimumWidth(240);
        allowAnyLength(box);
        if (password)
            box->setEchoMode(QLineEdit::Password);
        label->setBuddy(box);
        box->setAccessibleName(caption);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    addRow(0, Label1, Text1, "Label1", "Text1", QStringLiteral("Name of Journal:"), false);
    addRow(1, Label2, Text2, "Label2", "Text2", QStringLiteral("Password:"), true);
    addRow(2, Label3, Text3, "Label3", "Text3", QStringLiteral("Retype Password:"), true);

    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    for (QPushButton* button : {PushButton1, PushButton2}) {
        button->setFont(designFont(11.25));
        // With autoDefault off, neither button becomes the default just by taking focus.
        button->setAutoDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(PushButton1);
    buttons->addWidget(PushButton2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Fixed at the layout's size hint, so the dialog cannot be resized.
    setFixedSize(sizeHint());

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, PushButton1);
    setTabOrder(PushButton1, PushButton2);
    Text1->setFocus();

    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
}

ProcedureGuard Form2::guard(const QString& location)
{
    // Failures inside a step are reported through the main window's prompts, labelled with
    // location.
    return errorReportGuard(m_mainWindow.prompts(), this, location);
}

void Form2::Form_Load()
{
    ProcedureGuard g = guard(QStringLiteral("Form2.Form_Load"));
    g.step(100, [&] { applySystemColors(this); });
    g.step(102, [&] { setWindowIcon(applicationIcon()); });
    g.step(104, [&] { loadHandPointer(m_pointer, m_mainWindow.programFolder()); });
}

void Form2::PushButton1_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form2.PushButton1_Click"));
    Prompts& prompts = m_mainWindow.prompts();
    // An empty name does nothing and leaves the dialog open.
    if (Text1->text().isEmpty())
        return;
    // Checked before storability, so a mismatch is reported first; Text3 then needs no check of
    // its own, since it equals Text2.
    if (Text2->text() != Text3->text()) {
        prompts.messageBox(this, QStringLiteral("Password not reply correctly."),
                           MessageStyle::OkOnly, QString());
        Text2->setFocus();
        return;
    }
    // The name is checked before the password; the first problem found is shown and focus goes to
    // that box.
    for (QLineEdit* box : {Text1, Text2}) {
        const QString subject =
            box == Text1 ? QStringLiteral("The journal name") : QStringLiteral("The password");
        const QString problem = JournalStore::unstorableText(box->text(), subject);
        if (!problem.isEmpty()) {
            prompts.messageBox(this, problem, MessageStyle::OkOnly, QString());
            box->setFocus();
            return;
        }
    }
    bool taken = false;
    g.step(104, [&] { taken = m_mainWindow.dbConnection().journalNameExists(Text1->text()); });
    if (taken) {
        prompts.messageBox(this, QStringLiteral("Journal name already exists."),
                           MessageStyle::OkOnly, QString());
        Text1->setFocus();
        return;
    }
    g.step(106, [&] {
        // The typed password goes through Passwords::storedValueFor before insertJournal receives
        // it.
        m_mainWindow.dbConnection().insertJournal(Text1->text(),
                                                  Passwords::storedValueFor(Text2->text()));
    });
    // The list is rebuilt before the dialog closes, so the new journal is already listed when the
    // main window is back in front.
    g.step(110, [&] { m_mainWindow.listJournals(); });
    g.step(112, [&] { accept(); });
}

void Form2::PushButton2_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form2.PushButton2_Click"));
    // Cancel only rejects; nothing has been stored at this point.
    g.step(100, [&] { reject(); });
}
