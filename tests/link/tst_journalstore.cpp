// The journal store on both back ends: SQLite in a temporary file, and PostgreSQL in a
// throw-away cluster this test starts itself.
#include <QBuffer>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <thread>

#include "PgCluster.h"
#include "link/JournalStore.h"

class TestJournalStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase() { m_pg.reset(); }
    void importExport();
    void numbersUniqueAcrossWriters();
    void noRepeatGuard_data();
    void noRepeatGuard();
    void racingWritersOneWins();
    void pageSortFilterTotals();
    void firstSchemaUpgraded();
    void serverLocation_data();
    void serverLocation();

private:
    QString location(); // a new empty store of the row's back end
    std::unique_ptr<JournalStore> open(const QString &where, const QString &station);
    static qint64 add(JournalStore *s, const QString &first, int qty, bool noRepeat,
                      JournalStore::Conflict *c = nullptr, const QString &link = QString());

    QTemporaryDir m_dir;
    std::unique_ptr<PgCluster> m_pg;
    bool m_pgUp = false;
    int m_count = 0;
};

void TestJournalStore::initTestCase_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestJournalStore::initTestCase()
{
    m_pg = std::make_unique<PgCluster>();
    m_pgUp = m_pg->start();
    if (!m_pgUp)
        qWarning("PostgreSQL rows skipped: %s", qPrintable(m_pg->error()));
}

QString TestJournalStore::location()
{
    QFETCH_GLOBAL(bool, server);
    ++m_count;
    if (!server)
        return m_dir.filePath(QStringLiteral("j%1.db").arg(m_count));
    return m_pg->createDatabase(QStringLiteral("j%1").arg(m_count));
}

std::unique_ptr<JournalStore> TestJournalStore::open(const QString &where, const QString &station)
{
    auto s = std::make_unique<JournalStore>();
    if (!s->open(where, station))
        qWarning("%s", qPrintable(s->error()));
    return s;
}

qint64 TestJournalStore::add(JournalStore *s, const QString &first, int qty, bool noRepeat,
                             JournalStore::Conflict *c, const QString &link)
{
    JournalEvent e;
    e.firstEpc = first;
    e.quantity = qty;
    e.link = link.isEmpty() ? QStringLiteral("COM1") : link;
    return s->appendBatch(e, noRepeat, c);
}

#define NEED_BACKEND()                                                                             \
    do {                                                                                           \
        QFETCH_GLOBAL(bool, server);                                                               \
        if (server && !m_pgUp)                                                                     \
            QSKIP("no PostgreSQL server binaries: install the package postgresql");                \
    } while (0)

void TestJournalStore::importExport()
{
    NEED_BACKEND();
    QFETCH_GLOBAL(bool, server);
    if (!server) { // a new database is its owner's only, whatever the umask
        const mode_t umaskBefore = umask(0);
        const QString where = location();
        QVERIFY(open(where, QStringLiteral("A"))->isOpen());
        umask(umaskBefore);
        QCOMPARE(QFile::permissions(where) & 0xF0FF, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Every kind and field, texts that need quoting, a damaged line and a cut tail.
    const QString csv = m_dir.filePath(QStringLiteral("old%1.csv").arg(m_count));
    {
        JournalWriter w;
        QVERIFY(w.open(csv));
        JournalEvent b;
        b.time = QStringLiteral("2026-12-08T10:42:05+01:00");
        b.link = QStringLiteral("IP 10.0.0.5:9100");
        b.quantity = 3;
        b.withFormat = true;
        b.firstEpc = QStringLiteral("3034257BF400B7800004CB2E");
        b.hrText = QStringLiteral("Ä \"quoted\", comma\r\nline");
        b.nextEntry = QStringLiteral("3034257BF400B7800004CB31");
        QVERIFY(w.appendBatch(b) > 0);
        QVERIFY(w.appendResult(1, QStringLiteral("Operation OK")));
        QVERIFY(w.appendFormat(QStringLiteral("COM3"), QStringLiteral("f,1"), 120,
                               QStringLiteral("Sent")));
        QVERIFY(w.appendFile(QStringLiteral("COM3"), QStringLiteral("/tmp/a b.prn"), 99,
                             QStringLiteral("Port closed")));
    }
    QFile f(csv);
    QVERIFY(f.open(QIODevice::Append));
    f.write("batch,x,garbage\r\nresult,1,2026-12-08T10:43:00+01:00,,,,,,,,,,,Label encod");
    f.close();
    const QByteArray before = [&] {
        QFile r(csv);
        r.open(QIODevice::ReadOnly);
        return r.readAll();
    }();
    const JournalRead read = ReadJournal(csv);
    QCOMPARE(read.skipped, 2);

    const QString where = location();
    auto s = open(where, QStringLiteral("here"));
    QVERIFY(s->isOpen());
    const JournalStore::Import imp = s->importCsv(csv);
    QVERIFY2(imp.done, qPrintable(s->error()));
    QCOMPARE(imp.events, qint64(read.events.size()));
    QCOMPARE(imp.skipped, read.skipped);
    QByteArray expected = JournalHeader;
    for (const JournalEvent &e : read.events)
        expected += JournalLine(e);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(s->exportCsv(&out));
    QCOMPARE(out.data(), expected);
    s.reset();
    // The next start imports nothing; the file is as it was.
    s = open(where, QStringLiteral("here"));
    QVERIFY(!s->importCsv(csv).done);
    QCOMPARE(s->eventCount(), qint64(read.events.size()));
    QFile r(csv);
    QVERIFY(r.open(QIODevice::ReadOnly));
    QCOMPARE(r.readAll(), before);
    // The batch row carries its newest result; the resume finds it by station.
    JournalEvent newest;
    QVERIFY(s->newestBatch(&newest));
    QCOMPARE(newest.hrText, read.events[0].hrText);
    QCOMPARE(newest.result, QStringLiteral("Operation OK"));
    QVERIFY(!s->newestBatch(&newest, QStringLiteral("elsewhere")));
}

void TestJournalStore::numbersUniqueAcrossWriters()
{
    NEED_BACKEND();
    const QString where = location();
    constexpr int PerWriter = 40;
    QList<qint64> numbers[2];
    int resultsFailed[2] = {};
    auto writer = [&](int w) {
        JournalStore s;
        if (!s.open(where, QStringLiteral("station%1").arg(w))) {
            qWarning("writer %d: %s", w, qPrintable(s.error()));
            return;
        }
        // Results too, but not for the last batch: both catch the window's copy up at once.
        for (int i = 0; i < PerWriter; ++i) {
            numbers[w] << add(&s, QStringLiteral("%1").arg(w * 1000 + i, 16, 10, QLatin1Char('0')),
                              1, false);
            if (i + 1 < PerWriter && !s.appendResult(numbers[w].last(), "Operation OK")) {
                qWarning("writer %d: %s", w, qPrintable(s.error()));
                ++resultsFailed[w];
            }
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    QSet<qint64> all;
    for (const auto &list : numbers)
        for (qint64 n : list)
            all.insert(n);
    QCOMPARE(numbers[0].size() + numbers[1].size(), 2 * PerWriter);
    QVERIFY(!all.contains(0));
    QCOMPARE(all.size(), 2 * PerWriter);
    QCOMPARE(resultsFailed[0] + resultsFailed[1], 0);
    auto s = open(where, QStringLiteral("station0"));
    const JournalTotals t = s->totals(JournalFilter::All);
    QCOMPARE(t.batches, 2 * PerWriter);
    QCOMPARE(t.ok, 2 * (PerWriter - 1));
    JournalEvent newest;
    QVERIFY(s->newestBatch(&newest));
    QCOMPARE(newest.batch, numbers[0].last());
    QVERIFY(s->newestBatch(&newest, QStringLiteral("station1")));
    QCOMPARE(newest.batch, numbers[1].last());
    QCOMPARE(s->stationCount(), 2);
}

void TestJournalStore::noRepeatGuard_data()
{
    // Sent before: 1 = ...10..1F, 2 = ...1000..1FFF, 3 = ...50 of quantity 0, 4 = ...18..19.
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<qint64>("batch"); // the conflicting batch, 0 when sent
    QTest::addColumn<QString>("epc");
    const QString z = QStringLiteral("000000000000");
    QTest::newRow("ends below first") << z + "0000" << 16 << 0ll << QString();
    QTest::newRow("ends at first") << z + "0001" << 16 << 1ll << z + "0010";
    QTest::newRow("starts at last") << z + "001F" << 1 << 1ll << z + "001F";
    QTest::newRow("starts above last") << z + "0020" << 5 << 0ll << QString();
    QTest::newRow("newest of two") << z + "0018" << 1 << 4ll << z + "0018";
    QTest::newRow("end of a long one") << z + "1FFF" << 1 << 2ll << z + "1FFF";
    QTest::newRow("past a long one") << z + "2000" << 1 << 0ll << QString();
    QTest::newRow("covers") << z + "0000" << 0x40 << 4ll << z + "0018";
    QTest::newRow("quantity 0 sent") << z + "0050" << 1 << 0ll << QString();
    QTest::newRow("quantity 0 new") << z + "0015" << 0 << 0ll << QString();
    QTest::newRow("96 bits") << QStringLiteral("00000000") + z + "0010" << 4 << 0ll << QString();
    QTest::newRow("wraps onto") << QStringLiteral("FFFFFFFFFFFFFFF0") << 0x21 << 1ll << z + "0010";
}

void TestJournalStore::noRepeatGuard()
{
    NEED_BACKEND();
    QFETCH(QString, first);
    QFETCH(int, quantity);
    QFETCH(qint64, batch);
    QFETCH(QString, epc);
    auto s = open(location(), QStringLiteral("a"));
    const QString z = QStringLiteral("000000000000");
    QCOMPARE(add(s.get(), z + "0010", 16, false), 1);
    QCOMPARE(add(s.get(), z + "1000", 0x1000, false), 2);
    QCOMPARE(add(s.get(), z + "0050", 0, false), 3);
    QCOMPARE(add(s.get(), z + "0018", 2, false), 4);
    QVERIFY(s->appendResult(4, QStringLiteral("No response")));
    JournalStore::Conflict c;
    const qint64 n = add(s.get(), first, quantity, true, &c);
    QCOMPARE(c.batch, batch);
    QCOMPARE(n, batch ? 0 : 5);
    QCOMPARE(c.epc, epc);
    if (batch == 4) {
        QCOMPARE(c.result, QStringLiteral("No response"));
        QCOMPARE(c.station, QStringLiteral("a"));
    }
    // The already-sent lookup agrees for the first value.
    JournalStore::Conflict hit;
    if (quantity > 0 && (!batch || epc == first)) {
        QVERIFY(s->lookup(first, &hit));
        QCOMPARE(hit.batch, batch ? batch : 5);
    }
}

void TestJournalStore::racingWritersOneWins()
{
    NEED_BACKEND();
    const QString where = location();
    constexpr int Rounds = 15;
    qint64 got[2][Rounds] = {};
    // A start signal of each writer's own: with one for both, a fast writer could take the
    // other's for its next round, and both would wait for ever.
    QSemaphore ready, go[2];
    auto writer = [&](int w) {
        JournalStore s;
        s.open(where, QStringLiteral("s%1").arg(w));
        for (int r = 0; r < Rounds; ++r) {
            ready.release();
            go[w].acquire();
            got[w][r] =
                add(&s, QStringLiteral("%1").arg(r * 100 + w, 16, 10, QLatin1Char('0')), 50, true);
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    for (int r = 0; r < Rounds; ++r) {
        ready.acquire(2);
        go[0].release();
        go[1].release();
    }
    a.join();
    b.join();
    for (int r = 0; r < Rounds; ++r)
        QVERIFY2((got[0][r] > 0) != (got[1][r] > 0), qPrintable(QString::number(r)));
}

void TestJournalStore::pageSortFilterTotals()
{
    NEED_BACKEND();
    auto s = open(location(), QStringLiteral("a"));
    const char *links[] = {"IP b:1", "COM2", "IP a:1", "COM1"};
    // The newest without a result: the window's copy lacks it, the batch table has it.
    const char *results[] = {"Operation OK", "Label encoding failed: 3", "Operation OK", ""};
    for (int i = 0; i < 4; ++i) {
        add(s.get(), QStringLiteral("%1").arg(40 - i * 10, 16, 10, QLatin1Char('0')), i + 1, false,
            nullptr, QLatin1String(links[i]));
        if (*results[i])
            QVERIFY(s->appendResult(i + 1, QLatin1String(results[i])));
    }
    auto batches = [&](int column, bool desc, JournalFilter filter, int offset, int limit) {
        QList<qint64> out;
        for (const auto &r : s->page({column, desc, filter, offset, limit}))
            out << r.batch.batch;
        return out;
    };
    using L = QList<qint64>;
    QCOMPARE(batches(JournalStore::ColBatch, true, JournalFilter::All, 0, 10), L({4, 3, 2, 1}));
    QCOMPARE(batches(JournalStore::ColBatch, true, JournalFilter::All, 1, 2), L({3, 2}));
    QCOMPARE(batches(JournalStore::ColLink, false, JournalFilter::All, 0, 10), L({4, 2, 3, 1}));
    QCOMPARE(batches(JournalStore::ColFirstEpc, false, JournalFilter::All, 0, 10), L({4, 3, 2, 1}));
    QCOMPARE(batches(JournalStore::ColResult, false, JournalFilter::All, 0, 10), L({4, 2, 1, 3}));
    QCOMPARE(batches(JournalStore::ColLink, true, JournalFilter::OperationOk, 0, 10), L({1, 3}));
    QCOMPARE(batches(JournalStore::ColBatch, false, JournalFilter::Other, 0, 10), L({4}));
    const JournalTotals t = s->totals(JournalFilter::All);
    QCOMPARE(t.batches, 4);
    QCOMPARE(t.labels, 10);
    QCOMPARE(t.ok, 2);
    QCOMPARE(t.failed, 1);
    QCOMPARE(t.others, 1);
    QCOMPARE(s->totals(JournalFilter::OperationOk).labels, 4);
    QCOMPARE(s->stationCount(), 1);
    JournalEvent newest;
    QVERIFY(s->newestBatch(&newest));
    QCOMPARE(newest.batch, 4);
}

// A database the first release wrote (three batches, the last without a result, and a format
// event) opens with everything it held: export, window, resume and guard.
void TestJournalStore::firstSchemaUpgraded()
{
    QFETCH_GLOBAL(bool, server);
    if (server)
        QSKIP("the first release's file is an SQLite database");
    const QString where = m_dir.filePath(QStringLiteral("first-schema.sqlite"));
    QVERIFY(QFile::copy(QStringLiteral(QUILBO_TEST_DATA "/journal/first-schema.sqlite"), where));
    QFile::setPermissions(where, QFile::ReadOwner | QFile::WriteOwner);
    QFile golden(QStringLiteral(QUILBO_TEST_DATA "/journal/first-schema.expected.csv"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    for (int opening = 0; opening < 2; ++opening) { // the second finds it upgraded
        auto s = open(where, QStringLiteral("line-1"));
        QVERIFY2(s->isOpen(), qPrintable(s->error()));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(s->exportCsv(&out));
        QCOMPARE(out.data(), expected);
        QList<qint64> order;
        for (const auto &r : s->page({JournalStore::ColResult, false, JournalFilter::All, 0, 9}))
            order << r.batch.batch;
        QCOMPARE(order, QList<qint64>({3, 2, 1})); // "", "Encoding failed", "Operation OK"
        QCOMPARE(s->totals(JournalFilter::All).labels, 6);
        JournalEvent newest;
        QVERIFY(s->newestBatch(&newest));
        QCOMPARE(newest.batch, 3);
        JournalStore::Conflict c;
        QCOMPARE(add(s.get(), QStringLiteral("3074257BF7194E4000001A87"), 1, true, &c), 0);
        QCOMPARE(c.batch, 1);
    }
    {
        // A program of the first schema, still running, writes a long range and a result as
        // it always did: the guard and the window's copy see both.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "first-schema");
        old.setDatabaseName(where);
        QVERIFY(old.open());
        QSqlQuery q(old);
        QVERIFY(q.exec("INSERT INTO journal_ranges (batch, first_key, last_key, span) VALUES "
                       "(3, '96:300000000000000000001000', '96:3000000000000000000013E7', 1000)"));
        QVERIFY(q.exec("UPDATE journal_batches SET result = 'Operation OK', outcome = 1 WHERE "
                       "batch = 3"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("first-schema"));
    auto s = open(where, QStringLiteral("line-1"));
    JournalStore::Conflict c;
    QCOMPARE(add(s.get(), QStringLiteral("3000000000000000000013E0"), 1, true, &c), 0);
    QCOMPARE(c.batch, 3);
    QCOMPARE(s->totals(JournalFilter::OperationOk).batches, 2);
    QCOMPARE(add(s.get(), QStringLiteral("3074257BF7194E4000001A8A"), 1, true), 4);
}

void TestJournalStore::serverLocation_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("parsed"); // host|port|user|password|db|options, or "bad"
    QTest::newRow("socket folder") << "postgresql:///quilbo?host=/run/pg&port=5433&user=quilbo"
                                   << "/run/pg|5433|quilbo||quilbo|";
    QTest::newRow("user host port") << "postgresql://u:p%40w@db.lan:6000/j?sslmode=require"
                                    << "db.lan|6000|u|p@w|j|sslmode=require";
    QTest::newRow("ipv6") << "postgres://[::1]:5432/x"
                          << "::1|5432|||x|";
    QTest::newRow("bad port") << "postgresql://h:99999/x"
                              << "bad";
    QTest::newRow("several hosts") << "postgresql://a,b/x"
                                   << "bad";
}

void TestJournalStore::serverLocation()
{
    QFETCH(QString, uri);
    QFETCH(QString, parsed);
    JournalStore::ServerParams p;
    if (!JournalStore::parseServerLocation(uri, &p, nullptr)) {
        QCOMPARE(QStringLiteral("bad"), parsed);
        return;
    }
    QCOMPARE(QStringList({p.host, QString::number(p.port), p.user, p.password, p.dbname, p.options})
                 .join(QLatin1Char('|')),
             parsed);
}

QTEST_GUILESS_MAIN(TestJournalStore)
#include "tst_journalstore.moc"
