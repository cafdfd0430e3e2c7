/*
 * Starts the program. A command line that asks only for help or the version is answered on
 * standard output through a QCoreApplication, so no display is needed. Any other command line
 * starts a QApplication and parses the same options. When the program runs from an installed
 * layout it then makes the user's journal file, and finally it runs the main window's event loop.
 * Both paths describe the options through describeOptions, so help always names the journal file's
 * path.
 */
#include "core/common/appinfo.h"
#include "core/common/coredumps.h"
#include "core/common/processmemory.h"
#include "core/common/programpaths.h"
#include "gui/common/prompts.h"
#include "gui/mainwindow/mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include <cstring>

namespace {

const QCommandLineOption kHelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Shows this help and exits."));
const QCommandLineOption kVersionOption({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Shows the version and exits."));

void describeOptions(QCommandLineParser& parser, const QString& databasePath)
{
    parser.setApplicationDescription(
        QStringLiteral("Quillvane keeps private journals: each journal has its own password "
                       "and holds dated, timed entries.\n\nJournal file: %1")
            .arg(databasePath));
    parser.addOption(kHelpOption);
    parser.addOption(kVersionOption);
}

// Whether the command line asks only for a text: those work without a display.
bool asksForText(int argc, char* argv[])
{
    // Matches whole arguments only, from argv[1] on. "--help" counts, but "-hv" or "--help=x" does
    // not, and such a line goes on to the window's start.
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

int printText(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const ProgramPaths paths = resolveProgramPaths(QCoreApplication::applicationDirPath());
    QCommandLineParser parser;
    describeOptions(parser, paths.databasePath);
    QTextStream out(stdout);
    // A mistyped option among them ends with exit code 2 and the parser's message on standard
    // error.
    if (!parser.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << parser.errorText() << '\n';
        return 2;
    }
    // Help wins when both are given. Otherwise the argument that brought us here was the version,
    // the only other option.
    if (parser.isSet(kHelpOption)) {
        out << parser.helpText();
        return 0;
    }
    out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
        << "\nJournal file: " << paths.databasePath << '\n';
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Both calls come before any application object is made, so they hold for both paths.
    disableCoreDumps();
    setUpProcessMemory();
    // Name and version are set before the branch, so printText prints them too.
    QCoreApplication::setApplicationName(QStringLiteral("quillvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLVANE_VERSION));
    if (asksForText(argc, argv))
        return printText(argc, argv);

    QApplication app(argc, argv);
    setApplicationTitle(QString::fromUtf16(kProductName));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLVANE_APP_ID));
    const ProgramPaths paths = resolveProgramPaths(QCoreApplication::applicationDirPath());
    QCommandLineParser parser;
    describeOptions(parser, paths.databasePath);
    parser.process(app);
    WidgetPrompts prompts;
    // The user's journal file is made here only in an installed layout. A problem stops start-up
    // with exit code 1 after the user is told.
    if (isInstalledLayout(paths.programFolder)) {
        const QString problem = createUserDatabase(paths.databasePath);
        if (!problem.isEmpty()) {
            prompts.messageBox(nullptr, problem, MessageStyle::Exclamation, QString());
            return 1;
        }
    }
    MainWindow form(prompts, paths);
    // A failed load ends the program with exit code 1 before any window is shown.
    if (!form.load())
        return 1;
    form.show();
    return QApplication::exec();
}
