// Gives a journal of an older file its keys, as its first successful password
// check does: migrate-helper PATH JOURNAL PASSWORD. The tests kill it part-way.
#include "core/journals/passwords.h"
#include "core/store/journalstore.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    try {
        JournalStore store;
        store.open(args.at(1));
        std::optional<JournalRow> journal = store.journalNamed(args.at(2));
        if (!journal || Passwords::check(journal->password, args.at(3)) == Passwords::Check::Failed)
            return 1;
        store.encryptJournal(*journal, args.at(3));
    } catch (const ProcedureFailure& failure) {
        qCritical("%s", qPrintable(failure.description()));
        return 1;
    }
    return 0;
}
