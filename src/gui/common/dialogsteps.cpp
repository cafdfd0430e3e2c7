/*
 * Runs the start-up and cancel steps that the dialogs share. Each step goes through a
 * ProcedureGuard, so a failing step is shown as an error report under the location the dialog
 * passes in.
 */
#include "gui/common/dialogsteps.h"

#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"

#include <QDialog>

void loadDialog(QDialog& dialog, Prompts& prompts, WindowPointer& pointer,
                const QString& programFolder, const QString& location)
{
    ProcedureGuard g = errorReportGuard(prompts, &dialog, location);
    g.step(100, [&] { applySystemColors(&dialog); });
    g.step(102, [&] { dialog.setWindowIcon(applicationIcon()); });
    // If the program folder holds no cursor file, the pointer is left without a custom image.
    g.step(104, [&] { loadHandPointer(pointer, programFolder); });
}

void cancelDialog(QDialog& dialog, Prompts& prompts, const QString& location)
{
    ProcedureGuard g = errorReportGuard(prompts, &dialog, location);
    g.step(100, [&] { dialog.reject(); });
}
