// quillvane-db: creates and checks journal databases.
//   quillvane-db init PATH    create an empty Journal.mdb (never overwrites)
//   quillvane-db check PATH   tell whether PATH is a usable journal database
#include "store/schema.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int usage(QTextStream& err)
{
    err << "usage: quillvane-db init PATH\n"
           "       quillvane-db check PATH\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments().mid(1);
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
