#pragma once

#include "gui/common/prompts.h"

#include <QString>

class JournalStore;
class QWidget;
class WindowPointer;

// What every command of a window needs: the journal database, the modal
// boxes, the window the boxes belong to and its pointer.
struct CommandContext {
    JournalStore& store;
    Prompts& prompts;
    QWidget& window;
    WindowPointer& pointer;
    // The folder of the skin and the cursor file.
    QString programFolder;

    // Failures of the command's steps are shown as the error report.
    ProcedureGuard guard(const QString& location) const
    {
        return errorReportGuard(prompts, &window, location);
    }
    // A box captioned with the application title.
    MessageAnswer messageBox(const QString& text, MessageStyle style = MessageStyle::OkOnly) const
    {
        return prompts.messageBox(&window, text, style, QString());
    }
};
