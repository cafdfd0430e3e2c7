#include "core/common/appinfo.h"
#include "core/common/programpaths.h"
#include "gui/mainwindow/form1.h"
#include "gui/common/prompts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillvane"));
    setApplicationTitle(QString::fromUtf16(kProductName));
    WidgetPrompts prompts;
    Form1 form(prompts, portablePaths(QCoreApplication::applicationDirPath()));
    if (!form.Form_Load())
        return 1;
    form.show();
    return QApplication::exec();
}
