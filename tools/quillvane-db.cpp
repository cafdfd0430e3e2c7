// quillvane-db: creates and checks journal databases.
//   quillvane-db init PATH    create an empty Journal.mdb (never overwrites)
//   quillvane-db check PATH   tell whether PATH is a usable journal database
//   quillvane-db seed PATH [--journals N] [--entries M] [--seed S] [--password P]
//                             create PATH filled with realistic test journals
//   quillvane-db backups PATH         list the copies of PATH, newest first
//   quillvane-db restore COPY PATH    put a copy back in place of PATH
//   quillvane-db passwd [--remove] PATH JOURNAL
//                             change, give or remove a journal's password
//   quillvane-db recover PATH JOURNAL a new password with the recovery key
//   quillvane-db sync setup PATH FOLDER|URL   sync PATH through a folder or a WebDAV
//                                         server, a new vault
//   quillvane-db sync join PATH FOLDER|URL    sync PATH with a vault, by its pairing code
//   quillvane-db sync now|status|code|new-key PATH
//   quillvane-db sync remove-device PATH DEVICE
//   quillvane-db import PATH SOURCE [--journal NAME] [--format F]
//                             entries from another journal program's files
//   quillvane-db export PATH JOURNAL FILE [--format F]
//                             a journal (JOURNAL "*": every journal, JSON only) to a file
#include "commands.h"
#include "core/common/coredumps.h"
#include "core/common/processmemory.h"
#include "core/store/schema.h"
#include "seed.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>

#include <cstring>
#include <memory>

int usage(QTextStream& err)
{
    err << "usage: quillvane-db init PATH\n"
           "       quillvane-db check PATH\n"
           "       quillvane-db seed PATH [--journals N] [--entries M] [--seed S] [--password P]\n"
           "       quillvane-db backups PATH\n"
           "       quillvane-db restore COPY PATH\n"
           "       quillvane-db passwd [--remove] PATH JOURNAL\n"
           "       quillvane-db recover PATH JOURNAL\n"
           "       quillvane-db sync setup|join PATH FOLDER|URL\n"
           "       quillvane-db sync now|status|code|new-key PATH\n"
           "       quillvane-db sync remove-device PATH DEVICE\n"
           "       quillvane-db import PATH SOURCE [--journal NAME] [--format F]\n"
           "         F: jrnl, jrnl-json, rednotebook, dayone, markdown, quillvane-json\n"
           "       quillvane-db export PATH JOURNAL FILE [--format F]\n"
           "         F: txt, doc, markdown, markdown-folder, html, pdf, odt, json;\n"
           "         JOURNAL * exports every journal (json only)\n";
    return 2;
}

namespace {

bool readCount(const QString& text, int minimum, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= minimum;
}

int seed(const QStringList& args, QTextStream& out, QTextStream& err)
{
    SeedOptions options;
    const QString& path = args.at(0);
    for (qsizetype i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return usage(err);
        const QString& option = args.at(i);
        const QString& value = args.at(i + 1);
        int number = 0;
        if (option == u"--journals" && readCount(value, 1, &number))
            options.journals = number;
        else if (option == u"--entries" && readCount(value, 0, &number))
            options.entries = number;
        else if (option == u"--seed" && readCount(value, 0, &number))
            options.seed = static_cast<quint64>(number);
        else if (option == u"--password")
            options.firstPassword = value;
        else
            return usage(err);
    }
    const QString problem = seedJournalDatabase(path, options);
    if (!problem.isEmpty()) {
        err << problem << '\n';
        return 1;
    }
    out << "Created " << path << " with " << options.journals << " journals\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    disableCoreDumps();
    setUpProcessMemory();
    // The PDF and OpenDocument exports lay out text, which needs fonts: a
    // GUI application without a window system.
    QStringList rawArgs;
    for (int i = 2; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const bool layingOut =
        argc > 1 && std::strcmp(argv[1], "export") == 0 && exportLaysOutText(rawArgs);
    if (layingOut && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = layingOut
        ? std::make_unique<QGuiApplication>(argc, argv)
        : std::make_unique<QCoreApplication>(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == u"seed")
        return seed(args.mid(1), out, err);
    Console console{out, err};
    using Command = int (*)(const QStringList&, Console&);
    const std::pair<const char16_t*, Command> commands[] = {
        {u"backups", listBackups},    {u"restore", restoreBackup}, {u"passwd", changePassword},
        {u"recover", recoverJournal}, {u"sync", syncJournals},     {u"import", importJournal},
        {u"export", exportJournal},
    };
    for (const auto& [name, command] : commands)
        if (!args.isEmpty() && args.at(0) == QStringView(name))
            return command(args.mid(1), console);
    if (args.size() != 2)
        return usage(err);
    const QString& command = args.at(0);
    const QString& path = args.at(1);
    if (command == u"init") {
        const QString problem = JournalSchema::create(path);
        if (!problem.isEmpty()) {
            err << problem << '\n';
            return 1;
        }
        out << "Created " << path << '\n';
        return 0;
    }
    if (command == u"check") {
        const QString problem = JournalSchema::check(path);
        if (!problem.isEmpty()) {
            err << problem << '\n';
            return 1;
        }
        out << path << " is a usable journal database.\n";
        return 0;
    }
    return usage(err);
}
