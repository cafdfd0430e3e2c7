/*
 * Builds the modal dialog that asks how a journal's password should change, and turns the answer
 * into a PasswordRequest. The constructor adds the three radio choices unless the offer is
 * SetOnly, then the secret boxes and buttons, and calls showKind once so the first layout matches
 * the default choice. Each toggle runs showKind again, which asks kind() which boxes to show. OK
 * builds the request from that same kind() and emits submitted, so checking the request and
 * closing the dialog are left to the receiver, while Cancel rejects at once.
 */
#include "gui/journals/passworddialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Every secret box starts masked; showKind later unmasks the current box, and only while a
// recovery key is being typed.
QLineEdit* makeSecretBox(QWidget* parent, const char* name, const QString& accessibleName)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEchoMode(QLineEdit::Password);
    box->setAccessibleName(accessibleName);
    return box;
}
} // namespace

// With CustomizeWindowHint only the listed hints apply: a title bar, a system menu and a close
// button, with no minimize, maximize or help button.
PasswordDialog::PasswordDialog(const QString& journalName, Offer offer, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_offer(offer)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Journal Password"));
    setModal(true);
    m_journalLabel = new QLabel(QStringLiteral("Journal: %1").arg(journalName), this);
    m_journalLabel->setObjectName(QStringLiteral("journalLabel"));
    // Plain text, so a journal name that looks like rich text or markup is shown exactly as typed.
    m_journalLabel->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_journalLabel);
    // With SetOnly the three choice pointers stay null; kind() returns Set before it reads them,
    // so nothing dereferences them.
    if (offer != Offer::SetOnly) {
        m_changeChoice = addChoice("changeChoice", QStringLiteral("&Change the password"));
        m_removeChoice = addChoice("removeChoice", QStringLiteral("&Remove the password"));
        m_recoverChoice =
            addChoice("recoverChoice", QStringLiteral("Recover with the recovery &key"));
        // For ChangeRemove the recover choice is still shown, disabled and with a tooltip, so
        // every journal that has a password sees the same three choices.
        m_recoverChoice->setEnabled(offer == Offer::ChangeRemoveRecover);
        if (offer != Offer::ChangeRemoveRecover)
            m_recoverChoice->setToolTip(QStringLiteral(
                "This journal has no recovery key: its password dates from an older version."));
        // Checked before the toggled connections below exist, so this emits nothing; showKind runs
        // explicitly at the end of the constructor instead.
        m_changeChoice->setChecked(true);
        for (QRadioButton* choice : {m_changeChoice, m_removeChoice, m_recoverChoice}) {
            layout->addWidget(choice);
            // In an exclusive group one click emits toggled twice, once for the button turned off
            // and once for the one turned on; showKind gives the same result either way.
            connect(choice, &QRadioButton::toggled, this, &PasswordDialog::showKind);
        }
    }
    // buildFields appends to the layout made above, so it must come after the choices; showKind
    // needs the boxes, so it runs last.
    buildFields();
    showKind();
}

QRadioButton* PasswordDialog::addChoice(const char* name, const QString& text)
{
    auto* choice = new QRadioButton(text, this);
    choice->setObjectName(QString::fromLatin1(name));
    return choice;
}

void PasswordDialog::buildFields()
{
    m_currentLabel = new QLabel(this);
    m_currentLabel->setObjectName(QStringLiteral("currentLabel"));
    m_currentBox = makeSecretBox(this, "currentPassword", QStringLiteral("Current password"));
    m_newLabel = new QLabel(QStringLiteral("&New password:"), this);
    m_newLabel->setObjectName(QStringLiteral("newLabel"));
    m_newBox = makeSecretBox(this, "newPassword", QStringLiteral("New password"));
    m_againLabel = new QLabel(QStringLiteral("New password &again:"), this);
    m_againLabel->setObjectName(QStringLiteral("againLabel"));
    m_againBox = makeSecretBox(this, "newPasswordAgain", QStringLiteral("New password again"));
    m_currentLabel->setBuddy(m_currentBox);
    m_newLabel->setBuddy(m_newBox);
    m_againLabel->setBuddy(m_againBox);
    auto* fields = new QFormLayout;
    fields->addRow(m_currentLabel, m_currentBox);
    fields->addRow(m_newLabel, m_newBox);
    fields->addRow(m_againLabel, m_againBox);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttons"));
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    // The cast relies on the constructor having given this dialog a QVBoxLayout before it calls
    // buildFields.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addLayout(fields);
    layout->addWidget(m_buttons);
    // OK does not accept the dialog: it stays open until the receiver of submitted closes it, so a
    // refused request can be corrected in place.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { emit submitted(request()); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Read from the radio buttons on each call rather than stored, so showKind and request() cannot
// disagree.
PasswordRequest::Kind PasswordDialog::kind() const
{
    if (m_offer == Offer::SetOnly)
        return PasswordRequest::Kind::Set;
    if (m_removeChoice->isChecked())
        return PasswordRequest::Kind::Remove;
    if (m_recoverChoice->isChecked())
        return PasswordRequest::Kind::Recover;
    return PasswordRequest::Kind::Change;
}

// Each kind shows the boxes it reads: a recovery key is shown as typed, to be
// checked against the paper it was written on.
void PasswordDialog::showKind()
{
    const PasswordRequest::Kind shown = kind();
    const bool recover = shown == PasswordRequest::Kind::Recover;
    m_currentLabel->setText(recover ? QStringLiteral("Recovery &key:")
                                    : QStringLiteral("&Current password:"));
    m_currentBox->setAccessibleName(recover ? QStringLiteral("Recovery key")
                                            : QStringLiteral("Current password"));
    m_currentBox->setEchoMode(recover ? QLineEdit::Normal : QLineEdit::Password);
    // Set reads only the new pair, Remove only the current box, and Change and Recover read both.
    const bool current = shown != PasswordRequest::Kind::Set;
    const bool newOnes = shown != PasswordRequest::Kind::Remove;
    m_currentLabel->setVisible(current);
    m_currentBox->setVisible(current);
    for (QWidget* field : {static_cast<QWidget*>(m_newLabel), static_cast<QWidget*>(m_newBox),
                           static_cast<QWidget*>(m_againLabel), static_cast<QWidget*>(m_againBox)})
        field->setVisible(newOnes);
    (current ? m_currentBox : m_newBox)->setFocus();
}

// A box the kind does not read is left empty in the request even if the hidden box still holds
// text; for example, typing a new password and then switching to Remove gives an empty
// newPassword.
PasswordRequest PasswordDialog::request() const
{
    const PasswordRequest::Kind asked = kind();
    PasswordRequest request{asked, QString(), QString(), QString()};
    if (asked != PasswordRequest::Kind::Set)
        request.current = m_currentBox->text();
    if (asked != PasswordRequest::Kind::Remove) {
        request.newPassword = m_newBox->text();
        request.newPasswordAgain = m_againBox->text();
    }
    return request;
}
