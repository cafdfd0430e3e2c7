/*
 * Carries out the change-password command for the journal chosen in the journal box.
 * changePassword opens a PasswordDialog whose offer fits the journal, and hands each submission to
 * carryOut, which dispatches to set, change, remove or recover. The dialog stays open after a
 * refusal and is accepted only when one action succeeds, after which passwordChanged is emitted.
 * The old secret is checked either with the older stored-password check or by unwrapping the data
 * key from the password or recovery wrap. Every database rewrite goes through rewrite, which shows
 * a progress dialog, emits rewriteStarting and, on a ProcedureFailure, forgets the held key and
 * reports that nothing changed.
 */
#include "gui/journals/passwordcommand.h"

#include "core/journals/passwords.h"
#include "gui/common/answering.h"
#include "gui/common/commandcontext.h"
#include "gui/journals/journalchooser.h"
#include "gui/journals/passworddialog.h"

#include <QProgressDialog>

using JournalCrypto::SecretBytes;

namespace {

// Appended to the success message of every rotation.
constexpr char16_t kNewKeys[] =
    u" Its entries are encrypted under a new key; the old password and the old recovery key "
    u"open none of them.";

// A password from an older file, kept as a hash (or as it was typed). The
// mark of a journal with keys is no password: its keys are gone.
bool passesOlderCheck(const JournalRow& journal, const QString& typed)
{
    // The keys mark is tested first, so a row holding it never passes. Any Passwords::check result
    // other than Failed counts as passing.
    return journal.password != QString::fromUtf16(kCheckedByKeys)
        && Passwords::check(journal.password, typed) != Passwords::Check::Failed;
}

PasswordDialog::Offer offerFor(const JournalRow& journal)
{
    // For example, no password gives SetOnly, a password with keys gives ChangeRemoveRecover, and
    // a password without keys (an older file) gives ChangeRemove.
    if (!journal.hasPassword())
        return PasswordDialog::Offer::SetOnly;
    return journal.hasKeys() ? PasswordDialog::Offer::ChangeRemoveRecover
                             : PasswordDialog::Offer::ChangeRemove;
}

QString quoted(const QString& name)
{
    return u'"' + name + u'"';
}

} // namespace

PasswordCommand::PasswordCommand(const CommandContext& context, JournalChooser& journals,
                                 QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_journals(journals)
{
}

void PasswordCommand::changePassword()
{
    // The row is read once, when the command starts. Every submission made in this dialog works on
    // that copy.
    const std::optional<JournalRow> journal = m_journals.chosen();
    if (!journal) {
        m_context.prompts.messageBox(&m_context.window,
                                     QStringLiteral("Choose a journal in the Journal box first."),
                                     MessageStyle::OkOnly, QString::fromUtf16(kCaption));
        return;
    }
    PasswordDialog dialog(journal->name, offerFor(*journal), &m_context.window);
    bool changed = false;
    // The dialog is the connection's context object, so the connection ends with it. A refused
    // request leaves changed false and the dialog open for another try.
    connect(&dialog, &PasswordDialog::submitted, &dialog, [&](const PasswordRequest& request) {
        changed = carryOut(*journal, request, dialog);
        if (changed)
            dialog.accept();
    });
    dialog.exec();
    if (changed)
        emit passwordChanged();
}

bool PasswordCommand::carryOut(const JournalRow& journal, const PasswordRequest& request,
                               PasswordDialog& dialog)
{
    // Each of the four kinds returns from the switch. A ProcedureFailure thrown on the way is
    // reported here as nothing changed.
    try {
        switch (request.kind) {
        case PasswordRequest::Kind::Set:
            return setPassword(journal, request, dialog);
        case PasswordRequest::Kind::Change:
            return change(journal, request, dialog);
        case PasswordRequest::Kind::Remove:
            return remove(journal, request, dialog);
        case PasswordRequest::Kind::Recover:
            return recover(journal, request, dialog);
        }
    } catch (const ProcedureFailure& failure) {
        // A stored hash refused before any hashing, for one.
        refuse(failure.description() + u"\nNothing was changed.", dialog);
    }
    return false;
}

// A journal without keys (no password, or one from an older file, checked
// first) gets them: every entry encrypted, the recovery key shown once.
bool PasswordCommand::setPassword(JournalRow journal, const PasswordRequest& request,
                                  PasswordDialog& dialog)
{
    // The new password is checked here. When called from change, the old password has already
    // passed.
    if (!newPasswordAccepted(request, dialog))
        return false;
    QString recoveryKey;
    const bool done = rewrite(
        QStringLiteral("Encrypting the entries of %1…").arg(quoted(journal.name)), dialog,
        [&] { recoveryKey = m_context.store.encryptJournal(journal, request.newPassword); });
    if (!done)
        return false;
    say(QStringLiteral("%1 now has a password; its entries are encrypted.")
            .arg(quoted(journal.name)),
        dialog);
    // The recovery key is shown after the success message and only once; it is not kept here.
    m_context.prompts.showRecoveryKey(&dialog, recoveryKey);
    return true;
}

bool PasswordCommand::change(const JournalRow& journal, const PasswordRequest& request,
                             PasswordDialog& dialog)
{
    if (!journal.hasKeys()) {
        // For a journal without keys, changing the password is the same as setting one, once the
        // old password passes the older check.
        if (!passesOlderCheck(journal, request.current))
            return refuse(QStringLiteral("That password is wrong. Nothing was changed."), dialog);
        return setPassword(journal, request, dialog);
    }
    // A wrong current password gives no key, not an exception.
    std::optional<SecretBytes> dataKey =
        JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, request.current);
    if (!dataKey)
        return refuse(QStringLiteral("That password is wrong. Nothing was changed."), dialog);
    if (!newPasswordAccepted(request, dialog))
        return false;
    return rotate(journal, std::move(*dataKey), request.newPassword,
                  QStringLiteral("The password of %1 was changed.").arg(quoted(journal.name)),
                  dialog);
}

bool PasswordCommand::remove(const JournalRow& journal, const PasswordRequest& request,
                             PasswordDialog& dialog)
{
    std::optional<SecretBytes> dataKey;
    if (journal.hasKeys())
        dataKey = JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, request.current);
    // For a journal with keys, the unwrapped key decides; for one without keys, the older check
    // decides.
    if (journal.hasKeys() ? !dataKey : !passesOlderCheck(journal, request.current))
        return refuse(QStringLiteral("That password is wrong. Nothing was changed."), dialog);
    const MessageAnswer answer = m_context.prompts.messageBox(
        &dialog,
        QStringLiteral("Remove the password of %1? Its entries will be stored unencrypted: "
                       "anyone who has the file can read them.")
            .arg(quoted(journal.name)),
        MessageStyle::YesNo, QString::fromUtf16(kCaption));
    if (answer != MessageAnswer::Yes)
        return false;
    const bool done = rewrite(
        QStringLiteral("Decrypting the entries of %1…").arg(quoted(journal.name)), dialog, [&] {
            // Without keys only the stored password is emptied, since the entries were never
            // encrypted. With keys, the store must hold the data key before decryptJournal can
            // read the entries.
            if (!dataKey) {
                m_context.store.setJournalPassword(journal.id, QStringLiteral(""));
                return;
            }
            m_context.store.holdKey(journal, std::move(*dataKey));
            m_context.store.decryptJournal(journal.id);
        });
    if (!done)
        return false;
    say(QStringLiteral("%1 has no password now; its entries are stored unencrypted.")
            .arg(quoted(journal.name)),
        dialog);
    return true;
}

bool PasswordCommand::recover(const JournalRow& journal, const PasswordRequest& request,
                              PasswordDialog& dialog)
{
    // The typing is checked first, so a mistyped key gets its own message. Any result other than
    // Mistyped goes on to the unwrap.
    if (JournalCrypto::checkRecoveryKey(request.current)
        == JournalCrypto::RecoveryKeyCheck::Mistyped)
        return refuse(QStringLiteral("That recovery key is mistyped: check it and try again."),
                      dialog);
    std::optional<SecretBytes> dataKey =
        JournalCrypto::unwrapWithRecoveryKey(journal.keys.recoveryWrap, request.current);
    if (!dataKey)
        return refuse(QStringLiteral("That is not the recovery key of this journal."), dialog);
    if (!newPasswordAccepted(request, dialog))
        return false;
    return rotate(journal, std::move(*dataKey), request.newPassword,
                  QStringLiteral("%1 opens with the new password now.").arg(quoted(journal.name)),
                  dialog);
}

// New keys under the new password, every entry encrypted again, so that the
// old password opens nothing of what the file holds from now on.
bool PasswordCommand::rotate(const JournalRow& journal, SecretBytes dataKey,
                             const QString& newPassword, const QString& done,
                             PasswordDialog& dialog)
{
    QString finding;
    QString recoveryKey;
    const bool rotated = rewrite(
        QStringLiteral("Encrypting the entries of %1…").arg(quoted(journal.name)), dialog, [&] {
            // The old data key is held first, so rotateKeys can read the entries before it
            // encrypts them again under the new keys. A finding from holdKey is shown even when
            // the rotation then succeeds.
            finding = m_context.store.holdKey(journal, std::move(dataKey));
            recoveryKey = m_context.store.rotateKeys(journal.id, newPassword);
        });
    if (!finding.isEmpty())
        refuse(finding, dialog);
    if (!rotated)
        return false;
    say(done + QString::fromUtf16(kNewKeys), dialog);
    m_context.prompts.showRecoveryKey(&dialog, recoveryKey);
    return true;
}

bool PasswordCommand::newPasswordAccepted(const PasswordRequest& request, PasswordDialog& dialog)
{
    // For example, "abc" and "abd" are refused as different. Two empty boxes are equal, and are
    // then refused as empty.
    if (request.newPassword != request.newPasswordAgain)
        return refuse(QStringLiteral("The two new passwords differ. Nothing was changed."), dialog);
    if (request.newPassword.isEmpty())
        return refuse(QStringLiteral("The new password is empty; a password is removed with "
                                     "\"Remove the password\". Nothing was changed."),
                      dialog);
    return true;
}

bool PasswordCommand::refuse(const QString& text, PasswordDialog& dialog)
{
    m_context.prompts.messageBox(&dialog, text, MessageStyle::Exclamation,
                                 QString::fromUtf16(kCaption));
    // Always false, so callers can write `return refuse(...)`.
    return false;
}

void PasswordCommand::say(const QString& text, PasswordDialog& dialog)
{
    m_context.prompts.messageBox(&dialog, text, MessageStyle::OkOnly, QString::fromUtf16(kCaption));
}

bool PasswordCommand::rewrite(const QString& label, PasswordDialog& dialog,
                              const std::function<void()>& work)
{
    // A range of 0 to 0 shows a busy indicator with no cancel button, and it appears only when the
    // work lasts longer than 500 ms.
    QProgressDialog progress(label, QString(), 0, 0, &dialog);
    progress.setObjectName(QStringLiteral("passwordProgress"));
    progress.setWindowTitle(QString::fromUtf16(kCaption));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setCancelButton(nullptr);
    emit rewriteStarting();
    try {
        whileAnswering(work);
        return true;
    } catch (const ProcedureFailure& failure) {
        // A key held partway through the work is forgotten, and reset() hides the progress before
        // the message box opens.
        m_context.store.forgetKey();
        progress.reset();
        refuse(failure.description() + u"\nNothing was changed.", dialog);
        return false;
    }
}
