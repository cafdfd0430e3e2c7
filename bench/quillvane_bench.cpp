// Times the heavy commands of Quillvane on large journals, each beside its
// floor: the same rows read by a plain SQLite loop in the same run.
//   quillvane-bench [--entries N] [--journals J] [--runs R]
#include "floor.h"
#include "importbench.h"
#include "report.h"
#include "seed.h"
#include "support/unansweredstretch.h"
#include "syncbench.h"
#include "syncstretch.h"
#include "timing.h"
#include "webdavbench.h"

#include "core/common/processmemory.h"
#include "core/entries/entrylistmodel.h"
#include "core/journals/passwords.h"
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "gui/calendar/calendarpanel.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/tags/tagpanel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Answers every box with OK and every save dialog with a preset file.
class BenchPrompts : public Prompts {
public:
    MessageAnswer messageBox(QWidget*, const QString& text, MessageStyle, const QString&) override
    {
        lastMessage = text;
        return MessageAnswer::Ok;
    }
    QString inputBox(QWidget*, const QString&, const QString&, const QString&) override
    {
        return QStringLiteral("");
    }
    QString saveFileName(QWidget*, const QString&, const QString&) override { return saveAs; }
    QString folderName(QWidget*, const QString&, const QString&) override { return {}; }
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString secretInput(QWidget*, const QString&, const QString&) override { return {}; }
    void showRecoveryKey(QWidget*, const QString&) override { }
    MessageAnswer offerCommand(QWidget*, const QString& text, const QString&,
                               const QString&) override
    {
        lastMessage = text;
        return MessageAnswer::No;
    }
    QString saveAs;
    QString lastMessage;
};

struct Options {
    int entries = 100000;
    int journals = 1000;
    int runs = 5;
    bool encryptedVsPlainOnly = false; // --only encrypted-vs-plain
    bool syncOnly = false; // --only sync
    bool webDavOnly = false; // --only webdav
    bool importOnly = false; // --only import
    bool journalsOnly = false; // --only journals
};

double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(elapsedMs(timer));
    }
    return medianOf(std::move(times));
}

Options parse(const QStringList& args)
{
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const int value = args.at(i + 1).toInt();
        if (args.at(i) == u"--entries")
            options.entries = value;
        else if (args.at(i) == u"--journals")
            options.journals = value;
        else if (args.at(i) == u"--runs")
            options.runs = qMax(1, value);
        else if (args.at(i) == u"--only") {
            options.encryptedVsPlainOnly = args.at(i + 1) == u"encrypted-vs-plain";
            options.syncOnly = args.at(i + 1) == u"sync";
            options.webDavOnly = args.at(i + 1) == u"webdav";
            options.importOnly = args.at(i + 1) == u"import";
            options.journalsOnly = args.at(i + 1) == u"journals";
        }
    }
    return options;
}

// A control of the main window by its design name.
template <typename Control> Control* control(QWidget& window, const char* name)
{
    auto* found = window.findChild<Control*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

void click(QWidget& window, const char* buttonName)
{
    control<QPushButton>(window, buttonName)->click();
}

EntryListModel& entryList(QWidget& window)
{
    return *static_cast<EntryListModel*>(control<QTreeView>(window, "ListView1")->model());
}

void choose(QWidget& window, int index, const QString& password)
{
    auto* journalBox = control<QComboBox>(window, "Combo1");
    journalBox->setCurrentIndex(index);
    emit journalBox->activated(index);
    control<QLineEdit>(window, "Text1")->setText(password);
}

JournalRow journalNamed(const QString& databasePath, const QString& name)
{
    JournalStore store;
    store.open(databasePath);
    return store.journalNamed(name).value_or(JournalRow{});
}

} // namespace

// The side panel of a window wide enough to show it, the journal open: the
// calendar's marks of the crowded date's month (bound: 20 ms) and the tag
// list, beside reading every entry once.
void measureSidePanel(Report& report, const Options& options, MainWindow& form,
                      const QString& databasePath, qint64 journalId, const QString& label)
{
    form.resize(form.width() + 400, form.height());
    auto* calendar = form.findChild<CalendarPanel*>(QStringLiteral("calendar"));
    const QDate month = QDate::fromString(QString::fromUtf16(kCrowdedDate), Qt::ISODate);
    calendar->setCurrentPage(month.year(), month.month());
    const double marks = medianMs(options.runs, {}, [&] { calendar->showJournal(journalId); });
    report.row(label
                   + QStringLiteral("calendar marks of a month (%1 days)")
                         .arg(calendar->markedDays().size()),
               marks, 0);
    form.findChild<QAction*>(QStringLiteral("actionTags"))->trigger();
    auto* tags = form.findChild<TagPanel*>(QStringLiteral("tagList"));
    const double tagList = medianMs(options.runs, {}, [&] { tags->showJournal(journalId); });
    const double readAll = medianMs(
        options.runs, {}, [&] { Floor::readJournal(databasePath, QString::number(journalId)); });
    report.row(label + QStringLiteral("tag list (%1 tags)").arg(tags->count()), tagList, readAll);
    form.resize(form.minimumSize());
}

// The window grown and shrunk in steps with the journal open, each step laid
// out and painted: the longest stretch it did not answer (bound: 50 ms).
void measureResizing(Report& report, MainWindow& form, UnansweredStretch& unanswered,
                     const QString& label)
{
    const QSize least = form.minimumSize();
    constexpr int kSteps = 20;
    constexpr int kStepPixels = 30;
    unanswered.reset();
    unanswered.start();
    for (int step = 0; step <= 2 * kSteps; ++step) {
        const int grown = (step <= kSteps ? step : 2 * kSteps - step) * kStepPixels;
        form.resize(least + QSize(2 * grown, grown));
        QCoreApplication::processEvents();
    }
    unanswered.stop();
    report.row(label + QStringLiteral("longest unanswered stretch, resizing (ms)"),
               unanswered.longestMs(), 0);
}

// Every heavy command on the large journal of one folder, each beside its floor.
void measureJournal(Report& report, const Options& options, BenchPrompts& prompts,
                    const QString& folder, const QString& password, const QString& label)
{
    const QString largePath = QDir(folder).filePath(QStringLiteral("Journal.mdb"));
    MainWindow form(prompts, portablePaths(folder));
    form.load();
    form.show();
    const int journalIndex =
        control<QComboBox>(form, "Combo1")->findText(QStringLiteral("Journal 1"));
    const JournalRow journal = journalNamed(largePath, QStringLiteral("Journal 1"));
    const qint64 journalId = journal.id;

    // 2. Open the large journal; the password check apart.
    const double check = password.isEmpty() ? 0.0 : medianMs(options.runs, {}, [&] {
        JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, password);
    });
    const qint64 rssBefore = statusKb("VmRSS:");
    // The window's answers are measured from the first row on: the password
    // check before it is one Argon2id run, timed apart.
    UnansweredStretch unanswered(&form);
    const auto probed = [&](const char* button) {
        unanswered.start();
        unanswered.skipNext();
        click(form, button);
        unanswered.stop();
    };
    const double open = medianMs(
        options.runs, [&] { choose(form, journalIndex, password); },
        [&] { probed("PushButton7"); });
    const double openUnanswered = unanswered.longestMs();
    const qint64 peakAfterOpen = statusKb("VmHWM:");
    const qint64 rssOpen = statusKb("VmRSS:");
    // Of it, pages of files mapped in (the journal file, the libraries).
    const qint64 rssFileOpen = statusKb("RssFile:");
    const double journalFloor = medianMs(
        options.runs, {}, [&] { Floor::readJournal(largePath, QString::number(journalId)); });
    report.row(label + QStringLiteral("longest unanswered stretch, open (ms)"), openUnanswered, 0);
    report.row(label
                   + QStringLiteral("open %1 entries (password check apart)").arg(options.entries),
               open - check, journalFloor);
    Floor::setMapped(true);
    const double mappedFloor = medianMs(
        options.runs, {}, [&] { Floor::readJournal(largePath, QString::number(journalId)); });
    Floor::setMapped(false);
    report.row(label + QStringLiteral("open, beside a floor that maps the file too"), open - check,
               mappedFloor);
    report.row(label + QStringLiteral("password check"), check, 0);
    EntryListModel& lines = entryList(form);
    if (lines.lineCount() != options.entries)
        report.line(QStringLiteral("!! the list holds %1 lines").arg(lines.lineCount()));

    // 3. A click on the crowded date.
    const QString crowded = QString::fromUtf16(kCrowdedDate);
    int crowdedRow = 0;
    while (crowdedRow < lines.lineCount() && lines.line(crowdedRow).isoDate != crowded)
        ++crowdedRow;
    auto* list = control<QTreeView>(form, "ListView1");
    list->setCurrentIndex(lines.index(crowdedRow, 0));
    // The pane is filled by a left-button release on the list.
    const double pane = medianMs(options.runs, {}, [&] {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &release);
    });
    const double paneFloor = medianMs(
        options.runs, {}, [&] { Floor::readDate(largePath, QString::number(journalId), crowded); });
    report.row(label
                   + QStringLiteral("pane of a date with %1 entries")
                         .arg(Floor::readDate(largePath, QString::number(journalId), crowded)),
               pane, paneFloor);
    measureSidePanel(report, options, form, largePath, journalId, label);
    measureResizing(report, form, unanswered, label);

    // 4. Search.
    for (const QString& phrase :
         {QString::fromUtf16(kRarePhrase), QString::fromUtf16(kAbsentPhrase)}) {
        control<QLineEdit>(form, "Text2")->setText(phrase);
        unanswered.reset();
        const double search = medianMs(options.runs, {}, [&] { probed("PushButton9"); });
        report.row(
            label + QStringLiteral("longest unanswered stretch, search \"%1\" (ms)").arg(phrase),
            unanswered.longestMs(), 0);
        const double searchFloor = medianMs(options.runs, {}, [&] {
            Floor::searchJournal(largePath, QString::number(journalId), phrase);
        });
        report.row(label
                       + QStringLiteral("search \"%1\" (%2 found, check apart)")
                             .arg(phrase)
                             .arg(lines.lineCount()),
                   search - check, searchFloor);
        const double likeFloor = medianMs(options.runs, {}, [&] {
            Floor::likeSearchJournal(largePath, QString::number(journalId), phrase);
        });
        report.row(label + QStringLiteral("search \"%1\", beside a LIKE query").arg(phrase),
                   search - check, likeFloor);
    }

    // 5. Export.
    for (const QString& suffix : {QStringLiteral("txt"), QStringLiteral("doc")}) {
        prompts.saveAs = QDir(folder).filePath(QStringLiteral("export.") + suffix);
        const double exportMs = medianMs(options.runs, {}, [&] { click(form, "PushButton6"); });
        const double exportFloor = medianMs(options.runs, {}, [&] {
            Floor::exportJournal(largePath, QString::number(journalId),
                                 QDir(folder).filePath(QStringLiteral("floor.txt")));
        });
        report.row(label
                       + QStringLiteral("export .%1 (%2 MB, check apart)")
                             .arg(suffix)
                             .arg(QFileInfo(prompts.saveAs).size() / 1e6, 0, 'f', 1),
                   exportMs - check, exportFloor);
    }

    // 6. Add one entry, until the list is reloaded.
    choose(form, journalIndex, password);
    click(form, "PushButton7");
    const double add = medianMs(options.runs, {}, [&] {
        EntryDialog dialog(form.context(), EntryDialog::Mode::Add);
        QObject::connect(&dialog, &EntryDialog::saved, [&] { click(form, "PushButton7"); });
        dialog.setJournal(journalId);
        dialog.setText(QStringLiteral("One more entry."));
        click(dialog, "PushButton1");
    });
    report.row(label + QStringLiteral("add one entry and reload (check apart)"), add - check,
               journalFloor);

    // 7. Memory.
    const qint64 textBytes = [&] {
        JournalStore store;
        store.open(largePath);
        if (!password.isEmpty())
            store.holdKey(journal,
                          *JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, password));
        qint64 bytes = 0;
        store.forEachEntry(journalId, [&](const EntryRow& row) {
            bytes += row.entry.toUtf8().size();
            return true;
        });
        return bytes;
    }();
    report.line(label
                + QStringLiteral("memory: peak %1 MB after opening (RSS %2 MB before, %3 MB open, "
                                 "%4 MB of it mapped files); entry text %5 MB as UTF-8")
                      .arg(peakAfterOpen / 1024.0, 0, 'f', 1)
                      .arg(rssBefore / 1024.0, 0, 'f', 1)
                      .arg(rssOpen / 1024.0, 0, 'f', 1)
                      .arg(rssFileOpen / 1024.0, 0, 'f', 1)
                      .arg(textBytes / 1e6, 0, 'f', 1));
}

// Two copies of every entry of journal 1 in the same file: a journal "Plain"
// without a password and a journal "Secret" with keys, whose texts are
// encrypted. The copies are written row by row in turns, in date order as a
// journal grows, so that both lie alike in the file.
void addPlainAndEncryptedCopies(const QString& databasePath, const QString& password)
{
    JournalStore store;
    store.open(databasePath);
    std::vector<EntryRow> rows;
    store.forEachEntry(store.journalNamed(QStringLiteral("Journal 1"))->id,
                       [&](const EntryRow& row) {
                           rows.push_back(row);
                           return true;
                       });
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
    store.insertJournal(QStringLiteral("Plain"), QString());
    store.insertJournal(QStringLiteral("Secret"), QString::fromUtf16(kCheckedByKeys), keys.stored);
    const qint64 plain = store.journalNamed(QStringLiteral("Plain"))->id;
    const JournalRow secret = *store.journalNamed(QStringLiteral("Secret"));
    store.holdKey(secret, std::move(keys.keys.dataKey));
    JournalStore::Transaction transaction(store);
    for (const EntryRow& row : rows) {
        store.insertEntry(plain, row.date, row.time, row.entry);
        store.insertEntry(secret.id, row.date, row.time, row.entry);
    }
    transaction.commit();
}

// Encrypted beside plain: the same entries in two journals of one file, their
// commands taken in turns, so that both see the same state of the machine.
// Each command is timed from its first answer (the end of its password check)
// to its end. The plain journal stands for the same journal unencrypted, whose
// password was checked by one Argon2id run before each command, as before
// entries were encrypted: its command too comes after one (untimed) Argon2id
// run of the same size. That run sweeps 64 MiB through the processor's caches,
// so without it only the encrypted journal's commands would start cold.
void compareEncrypted(Report& report, const Options& options, BenchPrompts& prompts,
                      const QString& folder, const QString& password)
{
    MainWindow form(prompts, portablePaths(folder));
    form.load();
    form.show();
    auto* journalBox = control<QComboBox>(form, "Combo1");
    const int plainIndex = journalBox->findText(QStringLiteral("Plain"));
    const int secretIndex = journalBox->findText(QStringLiteral("Secret"));
    UnansweredStretch probe(&form);
    const QByteArray secretWrap =
        journalNamed(QDir(folder).filePath(QStringLiteral("Journal.mdb")), QStringLiteral("Secret"))
            .keys.passwordWrap;
    const auto afterCheck = [&](int index, const QString& typed, const char* button) {
        choose(form, index, typed);
        if (typed.isEmpty())
            (void)JournalCrypto::unwrapWithPassword(secretWrap, password);
        QElapsedTimer command;
        command.start();
        probe.start();
        click(form, button);
        probe.stop();
        return static_cast<double>(command.nsecsElapsed()) / 1e6 - probe.firstTickMs();
    };
    const auto inTurns = [&](const QString& workload, const char* button) {
        std::vector<double> secret;
        std::vector<double> plain;
        for (int run = 0; run < options.runs; ++run) {
            plain.push_back(afterCheck(plainIndex, QString(), button));
            secret.push_back(afterCheck(secretIndex, password, button));
        }
        std::sort(secret.begin(), secret.end());
        std::sort(plain.begin(), plain.end());
        report.row(workload + QStringLiteral(", encrypted vs plain"), secret[secret.size() / 2],
                   plain[plain.size() / 2]);
    };
    inTurns(QStringLiteral("open"), "PushButton7");
    for (const char16_t* phrase : {kRarePhrase, kAbsentPhrase}) {
        control<QLineEdit>(form, "Text2")->setText(QString::fromUtf16(phrase));
        inTurns(QStringLiteral("search \"%1\"").arg(QString::fromUtf16(phrase)), "PushButton9");
    }
    for (const QString& suffix : {QStringLiteral("txt"), QStringLiteral("doc")}) {
        prompts.saveAs = QDir(folder).filePath(QStringLiteral("export.") + suffix);
        inTurns(QStringLiteral("export .") + suffix, "PushButton6");
    }
}

// The start-up, then each workload of a plain and an encrypted journal
// beside its floor.
void measureStartUpAndJournals(Report& report, const Options& options, BenchPrompts& prompts,
                               const QString& password)
{
    QTemporaryDir manyJournals;
    QTemporaryDir noJournals;
    QTemporaryDir large;
    const QString manyPath = manyJournals.filePath(QStringLiteral("Journal.mdb"));
    const QString largePath = large.filePath(QStringLiteral("Journal.mdb"));
    JournalSchema::create(noJournals.filePath(QStringLiteral("Journal.mdb")));
    seedJournalDatabase(manyPath, {options.journals, 10, 11, QString()});
    seedJournalDatabase(largePath, {2, options.entries, 7, QString()});
    QTemporaryDir encryptedDir;
    seedJournalDatabase(encryptedDir.filePath(QStringLiteral("Journal.mdb")),
                        {2, options.entries, 7, password});

    // Start-up to a filled journal list: from starting the process to the
    // window painted with its list, as a user waits for it.
    auto startUp = [](const QString& folder) {
        return [folder] {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--start-up"), folder});
            child.waitForFinished(60000);
        };
    };
    const double startMany = medianMs(options.runs, {}, startUp(manyJournals.path()));
    const double startNone = medianMs(options.runs, {}, startUp(noJournals.path()));
    const double namesFloor =
        medianMs(options.runs, {}, [&] { Floor::readJournalNames(manyPath); });
    report.row(QStringLiteral("start-up, %1 journals").arg(options.journals), startMany,
               namesFloor);
    report.row(QStringLiteral("start-up, %1 journals vs none").arg(options.journals), startMany,
               startNone);

    measureJournal(report, options, prompts, large.path(), QString(), QStringLiteral(""));
    measureJournal(report, options, prompts, encryptedDir.path(), password,
                   QStringLiteral("encrypted: "));
}

// One start of the program in a process of its own, as the real program
// starts: the application, the window built, loaded, shown and painted.
int startUpOnce(const QString& folder)
{
    BenchPrompts prompts;
    MainWindow form(prompts, portablePaths(folder));
    if (!form.load())
        return 1;
    form.show();
    QCoreApplication::processEvents();
    return control<QComboBox>(form, "Combo1")->count() >= 0 ? 0 : 1;
}

// Sync through a folder (unless only WebDAV is asked for), then through Apache.
void measureAllSync(Report& report, const Options& options)
{
    if (!options.webDavOnly) {
        measureSync(report, options.entries, options.runs);
        QTemporaryDir folder;
        measureSyncStretch(report, options.entries, folder.path(), QString(),
                           QStringLiteral("sync: "));
    }
    measureWebDavSync(report, options.entries, options.runs);
}

int main(int argc, char* argv[])
{
    setUpProcessMemory(); // as the program and the tool run
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Quillvane"));
    if (argc == 3 && QCoreApplication::arguments().at(1) == u"--start-up")
        return startUpOnce(QCoreApplication::arguments().at(2));
    if (argc == 4 && QCoreApplication::arguments().at(1) == u"--sync-memory")
        return syncMemoryChild(QCoreApplication::arguments().at(2),
                               QCoreApplication::arguments().at(3));
    if (argc == 4 && QCoreApplication::arguments().at(1) == u"--import-memory")
        return importMemoryChild(QCoreApplication::arguments().at(2),
                                 QCoreApplication::arguments().at(3));
    if (argc == 5 && QCoreApplication::arguments().at(1) == u"--sync-stretch")
        return syncStretchChild(QCoreApplication::arguments().at(2),
                                QCoreApplication::arguments().at(3),
                                QCoreApplication::arguments().at(4));
    const Options options = parse(QCoreApplication::arguments());
    QTextStream out(stdout);
    Report report(out);

    const QString password = QStringLiteral("bench");
    report.line(QStringLiteral("entries %1, journals %2, median of %3 runs")
                    .arg(options.entries)
                    .arg(options.journals)
                    .arg(options.runs));
    BenchPrompts prompts;
    if (options.syncOnly || options.webDavOnly) {
        measureAllSync(report, options);
        return 0;
    }
    if (options.importOnly) {
        measureImportExport(report, options.entries, options.runs);
        return 0;
    }
    if (!options.encryptedVsPlainOnly)
        measureStartUpAndJournals(report, options, prompts, password);
    if (options.journalsOnly)
        return 0;
    QTemporaryDir bothDir;
    seedJournalDatabase(bothDir.filePath(QStringLiteral("Journal.mdb")),
                        {2, options.entries, 7, QString()});
    addPlainAndEncryptedCopies(bothDir.filePath(QStringLiteral("Journal.mdb")), password);
    report.line(QStringLiteral("encrypted vs plain: the same entries in one file, commands in "
                               "turns, program ms from the end of the password check"));
    compareEncrypted(report, options, prompts, bothDir.path(), password);
    if (!options.encryptedVsPlainOnly) {
        measureImportExport(report, options.entries, options.runs);
        measureAllSync(report, options);
    }
    return 0;
}
