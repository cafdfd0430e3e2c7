/*
 * Builds and runs the modal "Add New Journal" dialog: three labelled boxes and OK and Cancel
 * buttons laid out in code, with loading and cancelling handled by shared dialog helpers under the
 * "Form2" names. OK checks the input in a fixed order: a name given, the two passwords equal, both
 * texts storable, the name free. It then stores the journal through the JournalStore, shows a
 * recovery key when keys were made, emits journalAdded and accepts. Storing chooses between a
 * password hash and fresh encryption keys, by the password and the file's format version.
 */
#include "gui/journals/newjournaldialog.h"

#include "core/journals/passwords.h"
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "gui/common/commandcontext.h"
#include "gui/common/dialogsteps.h"
#include "gui/common/pointerfeedback.h"
#include "gui/common/windowservices.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

// With CustomizeWindowHint only the listed hints apply: a title bar, system menu and close button,
// but no minimize or maximize buttons.
NewJournalDialog::NewJournalDialog(const CommandContext& context)
    : QDialog(&context.window,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_prompts(context.prompts)
    , m_store(context.store)
    , m_programFolder(context.programFolder)
    , m_pointer(this)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Add New Journal"));
    setModal(true);
    buildControls();
    load();
    // Sets the pointer shape over each part: a hand over the buttons, the background shape over
    // the dialog, and an arrow over the two text boxes.
    auto* feedback = new PointerFeedback(*this, m_pointer);
    feedback->hand({m_okButton, m_cancelButton});
    feedback->background({this});
    feedback->arrow({m_nameBox, m_passwordBox});
}

void NewJournalDialog::buildControls()
{
    setFont(designFont(9));
    auto* grid = new QGridLayout;
    // Fills one grid row, with the label in column 0 and the box in column 1. The label is the
    // box's buddy, so its mnemonic moves focus to the box, and the caption is reused as the box's
    // accessible name.
    auto addRow = [&](int row, QLabel*& label, QLineEdit*& box, const char* labelName,
                      const char* boxName, const QString& caption, bool password) {
        label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setMinimumWidth(240);
        allowAnyLength(box);
        if (password)
            showAsPassword(box);
        label->setBuddy(box);
        box->setAccessibleName(caption);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    addRow(0, m_nameLabel, m_nameBox, "Label1", "Text1", QStringLiteral("Name of Journal:"), false);
    addRow(1, m_passwordLabel, m_passwordBox, "Label2", "Text2", QStringLiteral("Password:"), true);
    addRow(2, m_retypeLabel, m_retypeBox, "Label3", "Text3", QStringLiteral("Retype Password:"),
           true);

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("PushButton1"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("PushButton2"));
    for (QPushButton* button : {m_okButton, m_cancelButton}) {
        button->setFont(designFont(11.25));
        // With auto-default off on both buttons, pressing Enter in a box clicks neither button.
        button->setAutoDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The size is fixed to the finished layout's size hint, so the dialog cannot be resized.
    setFixedSize(sizeHint());

    setTabOrder(m_nameBox, m_passwordBox);
    setTabOrder(m_passwordBox, m_retypeBox);
    setTabOrder(m_retypeBox, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);
    m_nameBox->setFocus();

    connect(m_okButton, &QPushButton::clicked, this, &NewJournalDialog::addJournal);
    connect(m_cancelButton, &QPushButton::clicked, this, &NewJournalDialog::cancel);
}

void NewJournalDialog::load()
{
    loadDialog(*this, m_prompts, m_pointer, m_programFolder, QStringLiteral("Form2.Form_Load"));
}

void NewJournalDialog::addJournal()
{
    // The list refill after a create runs the event loop while the dialog is
    // up: a second "OK" meanwhile would find the new name taken.
    if (m_adding)
        return;
    // m_adding goes back to false whenever addJournal leaves, by any return or by an exception.
    const QScopedValueRollback<bool> adding(m_adding, true);
    ProcedureGuard g = errorReportGuard(m_prompts, this, QStringLiteral("Form2.PushButton1_Click"));
    const auto tell = [&](const QString& text, QLineEdit* focus) {
        m_prompts.messageBox(this, text, MessageStyle::OkOnly, QString());
        focus->setFocus();
    };
    // An empty name is ignored without a message.
    if (m_nameBox->text().isEmpty())
        return;
    // The two passwords are compared first, so a mismatch is reported before any storability
    // problem.
    if (m_passwordBox->text() != m_retypeBox->text()) {
        tell(QStringLiteral("Password not reply correctly."), m_passwordBox);
        return;
    }
    // The retype box is not checked, since it equals the password box by now. The first problem
    // found is shown and its box gets the focus.
    for (QLineEdit* box : {m_nameBox, m_passwordBox}) {
        const QString subject =
            box == m_nameBox ? QStringLiteral("The journal name") : QStringLiteral("The password");
        const QString problem = JournalStore::unstorableText(box->text(), subject);
        if (!problem.isEmpty()) {
            tell(problem, box);
            return;
        }
    }
    bool taken = false;
    g.step(104, [&] { taken = m_store.journalNameExists(m_nameBox->text()); });
    if (taken) {
        tell(QStringLiteral("Journal name already exists."), m_nameBox);
        return;
    }
    QString recoveryKey;
    g.step(106, [&] { recoveryKey = storeJournal(m_nameBox->text(), m_passwordBox->text()); });
    // An empty recovery key means no keys were made (no password, or an older file format), so
    // there is nothing to show.
    if (!recoveryKey.isEmpty())
        g.step(108, [&] { m_prompts.showRecoveryKey(this, recoveryKey); });
    // journalAdded is emitted before accept(), so the caller's refill runs while the dialog is
    // still up. m_adding blocks a second OK meanwhile.
    g.step(110, [&] { emit journalAdded(); });
    g.step(112, [&] { accept(); });
}

QString NewJournalDialog::storeJournal(const QString& name, const QString& password)
{
    // A journal with a password gets its keys: its entries are kept encrypted.
    // A file whose format could not be upgraded keeps the password's hash.
    if (password.isEmpty() || m_store.formatVersion() < JournalSchema::kHistoryVersion) {
        m_store.insertJournal(name, Passwords::storedValueFor(password));
        return {};
    }
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
    m_store.insertJournal(name, QString::fromUtf16(kCheckedByKeys), keys.stored);
    return keys.recoveryKey;
}

void NewJournalDialog::cancel()
{
    cancelDialog(*this, m_prompts, QStringLiteral("Form2.PushButton2_Click"));
}
