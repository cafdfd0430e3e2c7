#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// "Recovery Key": a journal's recovery key, shown once, as text to select and
// copy, with "Save As…" to keep it in a text file and "OK".
class RecoveryKeyDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr char16_t kExplanation[] =
        u"If you forget the password of this journal, this key is the only way to open it. "
        u"Keep it somewhere safe: it is shown only this once.";

    RecoveryKeyDialog(const QString& recoveryKey, QWidget* parent = nullptr);

    // Writes the key to a text file, atomically; the error text, empty when
    // written.
    static QString saveKey(const QString& recoveryKey, const QString& fileName);

private:
    void saveAs();

    QString m_recoveryKey;
    QLineEdit* m_keyBox = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_okButton = nullptr;
};
