#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// What the "Journal Password" dialog asks for.
struct PasswordRequest {
    enum class Kind { Set, Change, Remove, Recover };
    Kind kind = Kind::Change;
    // The current password, or the recovery key when recovering.
    QString current;
    QString newPassword;
    QString newPasswordAgain;
};

// "Journal Password": set a password on a journal without one, or change,
// remove or recover (with the recovery key) the password of one that has it.
// OK reports the request to the caller, which checks it and closes the dialog
// once the change is made; the dialog itself writes nothing.
class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    // What the journal allows: a journal without a password can only get
    // one; one whose password dates from an older version has no recovery key.
    enum class Offer { SetOnly, ChangeRemove, ChangeRemoveRecover };

    PasswordDialog(const QString& journalName, Offer offer, QWidget* parent = nullptr);

    PasswordRequest request() const;

signals:
    void submitted(const PasswordRequest& request);

private:
    QRadioButton* addChoice(const char* name, const QString& text);
    void buildFields();
    void showKind();
    PasswordRequest::Kind kind() const;

    Offer m_offer;
    QLabel* m_journalLabel = nullptr;
    QRadioButton* m_changeChoice = nullptr;
    QRadioButton* m_removeChoice = nullptr;
    QRadioButton* m_recoverChoice = nullptr;
    QLabel* m_currentLabel = nullptr;
    QLineEdit* m_currentBox = nullptr;
    QLabel* m_newLabel = nullptr;
    QLineEdit* m_newBox = nullptr;
    QLabel* m_againLabel = nullptr;
    QLineEdit* m_againBox = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
