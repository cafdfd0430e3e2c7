#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/store/journalstore.h"

#include <QObject>

#include <functional>
#include <optional>

class JournalChooser;
class PasswordDialog;
struct CommandContext;
struct PasswordRequest;

// "Password…": sets, changes or removes the password of the chosen journal,
// or recovers it with its recovery key. A change gives the journal new keys
// and encrypts every entry again in one transaction (a progress bar on a
// large journal, the window answering meanwhile), and the new recovery key is
// shown once.
class PasswordCommand : public QObject {
    Q_OBJECT

public:
    static constexpr char16_t kCaption[] = u"Journal Password";

    PasswordCommand(const CommandContext& context, JournalChooser& journals,
                    QObject* parent = nullptr);

    void changePassword();

signals:
    // A journal's keys or password changed: the journal list is read again
    // (an open journal whose password changed is closed).
    void passwordChanged();
    // The chosen journal's entries are about to be rewritten on another
    // thread: the journal, if open, is closed first, so that nothing of the
    // window reads its entries meanwhile.
    void rewriteStarting();

private:
    // True when the change was made (the dialog then closes).
    bool carryOut(const JournalRow& journal, const PasswordRequest& request,
                  PasswordDialog& dialog);
    bool setPassword(JournalRow journal, const PasswordRequest& request, PasswordDialog& dialog);
    bool change(const JournalRow& journal, const PasswordRequest& request, PasswordDialog& dialog);
    bool remove(const JournalRow& journal, const PasswordRequest& request, PasswordDialog& dialog);
    bool recover(const JournalRow& journal, const PasswordRequest& request, PasswordDialog& dialog);
    bool rotate(const JournalRow& journal, JournalCrypto::SecretBytes dataKey,
                const QString& newPassword, const QString& done, PasswordDialog& dialog);
    bool newPasswordAccepted(const PasswordRequest& request, PasswordDialog& dialog);
    bool refuse(const QString& text, PasswordDialog& dialog);
    void say(const QString& text, PasswordDialog& dialog);
    // Runs a rewrite of the journal's entries with a progress bar, the
    // window answering; false (the failure said) when it failed.
    bool rewrite(const QString& label, PasswordDialog& dialog, const std::function<void()>& work);

    const CommandContext& m_context;
    JournalChooser& m_journals;
};
