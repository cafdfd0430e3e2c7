/*
 * Tests how versions of a journal entry merge under version vectors: vector comparison, keeping
 * concurrent heads, choosing a winner and conflict copies, and convergence under random delivery.
 * The helpers work together: changeOn builds a version that descends from a device's known heads,
 * applied feeds a list of versions into fresh EntryHeads in the given order, and shownTexts
 * flattens what is shown into texts, winner first. Most tests build a base from one laptop change,
 * fork versions from it on different devices, then apply them in several orders and expect the
 * same result. The data-driven tests take their rows from the matching _data slot through QFETCH.
 */
#include "core/sync/entryheads.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// Every byte of the id is the same character, so different characters give different ids, and
// comparing ids byte by byte follows the characters, e.g. 'D' sorts before 'L'.
SyncId idOf(char name)
{
    SyncId id;
    id.bytes.fill(static_cast<unsigned char>(name));
    return id;
}

// Fixed ids shared by all tests; most versions belong to kEntry in kJournal unless a test
// overwrites entryId.
const SyncId kEntry = idOf('e');
const SyncId kJournal = idOf('j');
const SyncId kLaptop = idOf('L');
const SyncId kDesktop = idOf('D');

// A device's change to an entry whose heads it has: it descends from all of
// them.
EntryVersion changeOn(const SyncId& device, const EntryHeads& known, const QString& text,
                      bool deleted = false)
{
    EntryVersion version;
    version.entryId = kEntry;
    version.journalId = kJournal;
    // Merging all known heads and then bumping the author makes the new version descend from every
    // head; from empty heads the laptop's first change is {L:1}.
    version.vector = known.mergedVector();
    version.vector.bump(device);
    version.author = device;
    version.deleted = deleted;
    // Every version gets the same date and time, so tests that need different times overwrite
    // isoTime afterwards.
    version.isoDate = u"2024-05-01"_s;
    version.isoTime = u"09:30:00"_s;
    // The binding is derived from the text so a test can check that a conflict copy kept the
    // binding of its own text.
    version.binding = "binding of " + text.toUtf8();
    version.text = text.toUtf8();
    return version;
}

// The texts a journal shows for the entry: the winner first, then the copies.
QStringList shownTexts(const EntryHeads& heads)
{
    const EntryHeads::Shown shown = heads.shown();
    QStringList texts;
    // When nothing is shown, for example when every head is a deletion, no winner text is added.
    if (shown.entry)
        texts.append(QString::fromUtf8(shown.entry->text));
    for (const EntryVersion& copy : shown.conflictCopies)
        texts.append(QString::fromUtf8(copy.text));
    return texts;
}

// Versions are applied in the given order, repeats included, so tests can pass the same set in
// different orders.
EntryHeads applied(std::vector<EntryVersion> versions)
{
    EntryHeads heads;
    for (const EntryVersion& version : versions)
        heads.apply(version);
    return heads;
}

} // namespace

// Registering the enum lets QTest columns and QFETCH carry it.
Q_DECLARE_METATYPE(VersionVector::Order)

class TestSyncMerge : public QObject {
    Q_OBJECT

private slots:
    void vectorsCompare_data()
    {
        QTest::addColumn<QList<int>>("left"); // laptop, desktop counts
        QTest::addColumn<QList<int>>("right");
        QTest::addColumn<VersionVector::Order>("order");
        using O = VersionVector::Order;
        QTest::newRow("both empty") << QList<int>{0, 0} << QList<int>{0, 0} << O::Equal;
        QTest::newRow("equal") << QList<int>{2, 1} << QList<int>{2, 1} << O::Equal;
        QTest::newRow("one more change") << QList<int>{3, 1} << QList<int>{2, 1} << O::After;
        // The left side has no laptop changes, and every counter is at most the right one's, so
        // left is Before.
        QTest::newRow("a device unknown to the other")
            << QList<int>{0, 1} << QList<int>{2, 1} << O::Before;
        // Laptop 3 > 2 but desktop 1 < 2, so neither descends from the other.
        QTest::newRow("made apart") << QList<int>{3, 1} << QList<int>{2, 2} << O::Concurrent;
        QTest::newRow("each alone") << QList<int>{1, 0} << QList<int>{0, 1} << O::Concurrent;
    }
    void vectorsCompare()
    {
        QFETCH(QList<int>, left);
        QFETCH(QList<int>, right);
        QFETCH(VersionVector::Order, order);
        const auto vectorOf = [](const QList<int>& counts) {
            VersionVector vector;
            vector.setCounter(kLaptop, quint64(counts[0]));
            vector.setCounter(kDesktop, quint64(counts[1]));
            return vector;
        };
        QCOMPARE(vectorOf(left).compare(vectorOf(right)), order);
        // Whatever the order, the merge must descend from both inputs, including in the Concurrent
        // rows.
        VersionVector merged = vectorOf(left);
        merged.merge(vectorOf(right));
        QVERIFY(merged.descendsFrom(vectorOf(left)));
        QVERIFY(merged.descendsFrom(vectorOf(right)));
    }

    // Edited twice on the laptop and once on the desktop, both offline: both
    // texts are shown, the same way whichever arrives first.
    void concurrentEditsKeepBothTexts()
    {
        // Base is {L:1}; once becomes {L:2}, twice {L:3}, desktop {L:1, D:1}, so twice and desktop
        // are concurrent.
        const EntryHeads base = applied({changeOn(kLaptop, EntryHeads(), u"first"_s)});
        const EntryVersion once = changeOn(kLaptop, base, u"laptop once"_s);
        const EntryVersion twice =
            changeOn(kLaptop, applied({base.heads()[0], once}), u"laptop twice"_s);
        const EntryVersion desktop = changeOn(kDesktop, base, u"desktop"_s);
        const EntryHeads one = applied({base.heads()[0], once, twice, desktop});
        // This order starts with the desktop version and applies it twice, yet must show the same
        // texts.
        const EntryHeads other = applied({desktop, twice, base.heads()[0], once, desktop});
        // Base and once are superseded; only twice and desktop remain as heads.
        QCOMPARE(one.heads().size(), std::size_t(2));
        QCOMPARE(shownTexts(one), shownTexts(other));
        const QStringList texts = shownTexts(one);
        QCOMPARE(QSet<QString>(texts.begin(), texts.end()),
                 (QSet<QString>{u"laptop twice"_s, u"desktop"_s}));
        // The loser is an ordinary entry, under an id every device derives alike,
        // keeping the binding of the text it holds.
        const EntryHeads::Shown shown = one.shown();
        QCOMPARE(shown.entry->entryId, kEntry);
        QCOMPARE(shown.conflictCopies.size(), std::size_t(1));
        const EntryVersion& copy = shown.conflictCopies[0];
        QVERIFY(copy.entryId != kEntry);
        // The copy's id matches across both application orders.
        QCOMPARE(copy.entryId, other.shown().conflictCopies[0].entryId);
        QCOMPARE(copy.binding, "binding of " + copy.text);
        QCOMPARE(copy.isoDate, u"2024-05-01"_s);
        // A change made after seeing both resolves the conflict.
        const EntryVersion resolved = changeOn(kDesktop, one, u"resolved"_s);
        EntryHeads after = one;
        QCOMPARE(after.apply(resolved), EntryHeads::Applied::Replaced);
        QCOMPARE(shownTexts(after), QStringList{u"resolved"_s});
    }

    void editBeatsAConcurrentDelete()
    {
        const EntryHeads base = applied({changeOn(kLaptop, EntryHeads(), u"first"_s)});
        // Deleted is {L:2} and edited is {L:1, D:1}: concurrent, and the edit is expected to win
        // with no copy for the deletion.
        const EntryVersion deleted = changeOn(kLaptop, base, QString(), true);
        const EntryVersion edited = changeOn(kDesktop, base, u"edited"_s);
        QCOMPARE(shownTexts(applied({base.heads()[0], deleted, edited})), QStringList{u"edited"_s});
        // Without the base the pair must still give the same result.
        QCOMPARE(shownTexts(applied({edited, deleted})), QStringList{u"edited"_s});
        // A deletion that saw the edit removes it.
        const EntryVersion later = changeOn(kLaptop, applied({deleted, edited}), QString(), true);
        QVERIFY(!applied({edited, deleted, later}).shown().entry);
    }

    void sameVersionCollapses()
    {
        const EntryVersion first = changeOn(kLaptop, EntryHeads(), u"first"_s);
        EntryHeads heads;
        QCOMPARE(heads.apply(first), EntryHeads::Applied::Replaced);
        // Reapplying an identical version reports Known and changes nothing.
        QCOMPARE(heads.apply(first), EntryHeads::Applied::Known);
        EntryVersion older = first;
        // An all-zero vector is an ancestor of {L:1}, so it is Known and does not replace the
        // text.
        older.vector = VersionVector();
        QCOMPARE(heads.apply(older), EntryHeads::Applied::Known);
        QCOMPARE(shownTexts(heads), QStringList{u"first"_s});
    }

    // The same text at the same date and time written apart is one entry:
    // no conflict copy, and one copy for two losers that show the same.
    void theSameEditMadeApartIsOne()
    {
        const SyncId kTablet = idOf('T');
        const EntryHeads base = applied({changeOn(kLaptop, EntryHeads(), u"first"_s)});
        const EntryVersion laptop = changeOn(kLaptop, base, u"same words"_s);
        // Laptop {L:2} and desktop {L:1, D:1} are concurrent but have the same text, date and
        // time; both stay as heads but show once.
        const EntryVersion desktop = changeOn(kDesktop, base, u"same words"_s);
        const EntryHeads both = applied({base.heads()[0], laptop, desktop});
        QCOMPARE(both.heads().size(), std::size_t(2));
        QCOMPARE(shownTexts(both), QStringList{u"same words"_s});
        QVERIFY(both.shown().conflictCopies.empty());
        EntryVersion later = desktop;
        // A time one minute later makes them differ, so a copy appears.
        later.isoTime = u"09:31:00"_s;
        QCOMPARE(applied({laptop, later}).shown().conflictCopies.size(), std::size_t(1));
        const EntryVersion tablet = changeOn(kTablet, base, u"other words"_s);
        // Three heads, two of them alike, give two shown texts: the same words once and the other
        // words.
        const EntryHeads three = applied({laptop, tablet, desktop});
        QCOMPARE(shownTexts(three).size(), 2);
        QVERIFY(shownTexts(three).contains(u"other words"_s));
    }

    // Concurrent versions at other times: the winner keeps the entry by the
    // rule (most changes, then the vectors' bytes, then the author), never by
    // the later date or time.
    void theWinnerIsNeverTheLaterTime_data()
    {
        QTest::addColumn<bool>("laptopTwice");
        QTest::addColumn<QString>("laptopTime");
        QTest::addColumn<QString>("desktopTime");
        QTest::addColumn<QString>("winner");
        // With laptopTwice the laptop is {L:3} against {L:1, D:1}, 3 changes against 2, so it wins
        // at either time.
        QTest::newRow("more changes, earlier")
            << true << u"08:00:00"_s << u"23:00:00"_s << u"laptop"_s;
        QTest::newRow("more changes, later")
            << true << u"23:00:00"_s << u"08:00:00"_s << u"laptop"_s;
        // {L:2} against {D:1, L:1}: as many changes; the desktop's vector
        // bytes begin with its smaller id, so it loses.
        QTest::newRow("as many changes, earlier")
            << false << u"08:00:00"_s << u"23:00:00"_s << u"laptop"_s;
        QTest::newRow("as many changes, later")
            << false << u"23:00:00"_s << u"08:00:00"_s << u"laptop"_s;
    }
    void theWinnerIsNeverTheLaterTime()
    {
        QFETCH(bool, laptopTwice);
        QFETCH(QString, laptopTime);
        QFETCH(QString, desktopTime);
        QFETCH(QString, winner);
        const EntryHeads base = applied({changeOn(kLaptop, EntryHeads(), u"first"_s)});
        EntryVersion laptop = changeOn(kLaptop, base, u"laptop"_s);
        // The second laptop change is built on base and the first, giving {L:3}.
        if (laptopTwice)
            laptop = changeOn(kLaptop, applied({base.heads()[0], laptop}), u"laptop"_s);
        laptop.isoTime = laptopTime;
        EntryVersion desktop = changeOn(kDesktop, base, u"desktop"_s);
        desktop.isoTime = desktopTime;
        // Both application orders must agree on winner, id and copy.
        for (const EntryHeads& heads : {applied({laptop, desktop}), applied({desktop, laptop})}) {
            const EntryHeads::Shown shown = heads.shown();
            QCOMPARE(QString::fromUtf8(shown.entry->text), winner);
            QCOMPARE(shown.entry->entryId, kEntry);
            QCOMPARE(shown.conflictCopies.size(), std::size_t(1));
            QVERIFY(QString::fromUtf8(shown.conflictCopies[0].text) != winner);
        }
    }

    // Three devices edit, delete and pass versions to each other in random
    // orders, with repeats; once everything has reached everyone, all show the
    // same, and every text that no later change replaced is shown.
    void randomDeliveriesConverge_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 42u, 1234u, 99991u})
            QTest::addRow("seed %u", seed) << seed;
    }
    void randomDeliveriesConverge()
    {
        QFETCH(quint32, seed);
        // A seeded generator makes each row reproducible.
        QRandomGenerator random(seed);
        const SyncId devices[] = {idOf('A'), idOf('B'), idOf('C')};
        const SyncId entries[] = {idOf('1'), idOf('2'), idOf('3')};
        // Each device has its own view; operator[] creates empty heads on first use.
        std::map<SyncId, std::map<SyncId, EntryHeads>> state; // device -> entry -> heads
        std::vector<EntryVersion> written;
        int texts = 0;
        for (int step = 0; step < 300; ++step) {
            const SyncId& device = devices[random.bounded(3)];
            // About a third of steps deliver, once anything is written; the rest write a change.
            if (random.bounded(3) == 0 && !written.empty()) {
                // Deliver some versions, in random order, maybe twice.
                for (int i = 0; i < 5; ++i) {
                    // Picks may repeat, resend known versions or deliver a version before its
                    // ancestors.
                    const EntryVersion& version = written[random.bounded(int(written.size()))];
                    state[device][version.entryId].apply(version);
                }
                continue;
            }
            const SyncId& entry = entries[random.bounded(3)];
            EntryHeads& heads = state[device][entry];
            // The change descends only from what this device has seen; one in five is a deletion,
            // and the counter makes every text unique.
            EntryVersion version =
                changeOn(device, heads, u"text %1"_s.arg(++texts), random.bounded(5) == 0);
            // changeOn sets kEntry, so the chosen entry replaces it.
            version.entryId = entry;
            heads.apply(version);
            written.push_back(version);
        }
        for (const SyncId& device : devices) {
            std::vector<EntryVersion> all = written;
            // Each device gets every version in its own shuffled order, seeded from the same
            // generator to stay reproducible.
            std::shuffle(all.begin(), all.end(), std::mt19937(random.generate()));
            for (const EntryVersion& version : all)
                state[device][version.entryId].apply(version);
        }
        // For each entry lists the winner or "-" when nothing is shown, then copies with their
        // ids, so the comparison also checks that devices agree on copy ids.
        const auto shownBy = [&](const SyncId& device) {
            QStringList shown;
            for (const SyncId& entry : entries) {
                const EntryHeads::Shown s = state[device][entry].shown();
                shown.append(entry.hex() + u": "_s
                             + (s.entry ? QString::fromUtf8(s.entry->text) : u"-"_s));
                for (const EntryVersion& copy : s.conflictCopies)
                    shown.append(copy.entryId.hex() + u": "_s + QString::fromUtf8(copy.text));
            }
            return shown;
        };
        QCOMPARE(shownBy(devices[1]), shownBy(devices[0]));
        QCOMPARE(shownBy(devices[2]), shownBy(devices[0]));
        // Nothing lost: each text that no other version descends from is shown.
        const QString everything = shownBy(devices[0]).join(u'\n') + u'\n';
        for (const EntryVersion& version : written) {
            // A version counts as replaced when another version of the same entry with a different
            // vector descends from it.
            const bool replaced = std::any_of(written.begin(), written.end(), [&](const auto& v) {
                return v.entryId == version.entryId && !(v.vector == version.vector)
                    && v.vector.descendsFrom(version.vector);
            });
            // Unreplaced deletions show nothing, so only live texts are checked.
            if (!replaced && !version.deleted)
                QVERIFY2(everything.contains(u": "_s + QString::fromUtf8(version.text) + u'\n'),
                         version.text.constData());
        }
    }
};

// Runs the slots without a GUI application; the moc include is needed because Q_OBJECT is declared
// in this .cpp.
QTEST_GUILESS_MAIN(TestSyncMerge)
#include "test_syncmerge.moc"
