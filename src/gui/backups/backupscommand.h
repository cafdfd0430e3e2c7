#pragma once

#include "core/store/backups.h"

#include <QObject>

class BackupsDialog;
struct CommandContext;

// "Backups…": the copies of the journal file listed, and one restored in place
// of the file after a copy of the file as it is; the file is then opened
// again, and the window lists its journals anew.
class BackupsCommand : public QObject {
    Q_OBJECT

public:
    static constexpr char16_t kCaption[] = u"Backups";

    explicit BackupsCommand(const CommandContext& context, QObject* parent = nullptr);

    void showBackups();

signals:
    // The journal file was replaced by a copy and opened again.
    void restored();

private:
    // True when the copy was put back (the dialog then closes).
    bool restore(const Backups::Copy& copy, BackupsDialog& dialog);

    const CommandContext& m_context;
};
