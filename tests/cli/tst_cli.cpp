// The tilewright program itself against a real nginx: arguments and exit
// codes, refusals that send nothing, an interruption that leaves only whole
// tiles, a resumed job that asks only for what is missing, verify and repair,
// and parallel jobs that store what one job stores.

#include "NginxFixture.h"
#include "SquidFixture.h"
#include "TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QGuiApplication>
#include <QtTest>

#include <csignal>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

const QString World = QStringLiteral("-180,-85,180,85");

struct Run
{
    int code = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.trimmed().toUtf8()).object(); }
};

void startTool(QProcess &process, const QStringList &arguments, const QString &httpProxy = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "TILEWRIGHT_OSM_TILE_URL",
                             "TILEWRIGHT_SEAMARK_TILE_URL"})
        env.remove(QLatin1String(name));
    if (!httpProxy.isEmpty())
        env.insert(QStringLiteral("http_proxy"), httpProxy);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TW_TILEWRIGHT), arguments);
}

Run finish(QProcess &process)
{
    Run run;
    if (!process.waitForFinished(120000))
        process.kill();
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run tool(const QStringList &arguments, const QString &httpProxy = QString())
{
    QProcess process;
    startTool(process, arguments, httpProxy);
    return finish(process);
}

// The z/x/y.png files below root (the descriptions beside them left out).
QStringList tilesBelow(const QString &root)
{
    static const QRegularExpression tile(QStringLiteral("^\\d+/\\d+/\\d+\\.png$"));
    return TestFiles::filesBelow(root).filter(tile);
}

// Waits until the folder holds at least this many tiles.
bool waitForTiles(const QString &root, int atLeast)
{
    QElapsedTimer clock;
    clock.start();
    while (tilesBelow(root).size() < atLeast && clock.elapsed() < 30000)
        QTest::qWait(20);
    return tilesBelow(root).size() >= atLeast;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitCodes_data();
    void exitCodes();
    void interruptLeavesWholeTiles_data();
    void interruptLeavesWholeTiles();
    void resumeAsksOnlyForMissing();
    void verifyAndRepair();
    void parallelStoresTheSame();
    void throughTheProxy_data();
    void throughTheProxy();

private:
    QString dest(const QString &name) const { return m_work.filePath(name); }
    QStringList requests();

    NginxFixture m_server;
    SquidFixture m_squid;
    QTemporaryDir m_work;
    QString m_root;
    int m_seen = 0; // access log lines already looked at
};

void TestCli::initTestCase()
{
    m_root = m_work.filePath(QStringLiteral("www"));
    QVERIFY(NginxFixture::writeTileTree(m_root, 0, 3));
    QVERIFY2(m_server.start(m_root), qPrintable(m_server.errorString()));
    qputenv("TILEWRIGHT_CA_BUNDLE", m_server.caFile().toUtf8()); // the tool inherits it
    QVERIFY2(m_squid.start({{QStringLiteral("tiler"), QStringLiteral("s3cret")}}), qPrintable(m_squid.errorString()));
}

// The requests nginx answered since the last call.
QStringList TestCli::requests()
{
    const QStringList log = m_server.completeAccessLog();
    const QStringList fresh = log.mid(m_seen);
    m_seen = log.size();
    return fresh;
}

void TestCli::exitCodes_data()
{
    QTest::addColumn<QString>("arguments"); // {server}, {dest}, {root}, {world} filled in
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("output"); // a text that stdout or stderr must hold
    QTest::addColumn<int>("answered");   // answered by nginx; -1: not counted

    QTest::newRow("no command") << "" << 2 << "no command" << 0;
    QTest::newRow("version") << "--version" << 0 << "tilewright 5." << 0;
    QTest::newRow("help per command") << "verify --help" << 0 << "--repair SOURCE" << 0;
    QTest::newRow("bbox out of range") << "count osm --bbox -190,0,10,10 --zoom 1" << 2 << "out of range" << 0;
    QTest::newRow("bbox inverted") << "download {server}/ --bbox 10,50,9,51 --zoom 1 --dest {dest}" << 2 << "inverted" << 0;
    QTest::newRow("zoom above 19") << "count osm --bbox {world} --zoom 3-20" << 2 << "levels are 0 to 19" << 0;
    QTest::newRow("A above B") << "count osm --bbox {world} --zoom 4-3" << 2 << "above the last" << 0;
    QTest::newRow("unknown source") << "download nowhere --bbox {world} --zoom 1 --dest {dest}" << 2 << "unknown source" << 0;
    QTest::newRow("unreadable theme") << "download {root}/0/0/0.png --bbox {world} --zoom 1 --dest {dest}" << 2 << "cannot be read" << 0;
    QTest::newRow("download") << "download {server}/ --bbox {world} --zoom 0-1 --dest {dest} --json" << 0 << "\"stored\":5" << 5;
    QTest::newRow("download over HTTPS") << "download {tls}/ --bbox {world} --zoom 0-1 --dest {dest} --json" << 0 << "\"stored\":5" << 5;
    QTest::newRow("template") << "download {server}/{z}/{x}/{y}.png --bbox {world} --zoom 1 --dest {dest}" << 0 << "Download finished!" << 4;
    QTest::newRow("some failed") << "download {server}/e404/ --bbox {world} --zoom 1 --dest {dest} --json" << 1 << "\"HTTP 404\":4" << 4;
    QTest::newRow("destination unusable") << "download {server}/ --bbox {world} --zoom 1 --dest {root}/0/0/0.png/x" << 4 << "no tile could be written" << 0;
    // Refusals are decided before anything is sent; the proxy is nginx, so
    // even a request that slipped through would reach no public server.
    QTest::newRow("public server cap") << "download osm --bbox {world} --zoom 0-7 --dest {dest} --proxy {server}" << 3 << "at most 5000 tiles" << 0;
    QTest::newRow("parallel, standard") << "download osm --bbox {world} --zoom 0-1 --parallel 2 --dest {dest} --proxy {server}" << 3 << "--parallel is not allowed" << 0;
    QTest::newRow("parallel, seamarks") << "download seamarks --bbox {world} --zoom 0-1 --parallel 2 --dest {dest} --proxy {server}" << 3 << "--parallel is not allowed" << 0;
    QTest::newRow("forbidden host") << "download http://maps.google.com/ --bbox {world} --zoom 1 --dest {dest} --proxy {server}" << 3 << "forbid bulk" << 0;
    QTest::newRow("count with sample") << "count {server}/ --bbox {world} --zoom 2-3 --sample 2 --json" << 0 << "\"tiles\":80" << 4;
    QTest::newRow("count, no sample from osm") << "count osm --bbox {world} --zoom 2 --proxy {server} --json" << 0 << "\"sampled\":0" << 0;
    QTest::newRow("copy") << "copy --from {root} --bbox {world} --zoom 0-2 --dest {dest} --json" << 0 << "\"stored\":21" << 0;
    QTest::newRow("copy, missing tiles") << "copy --from {root} --bbox {world} --zoom 3-4 --dest {dest}" << 1 << "no source tile" << 0;
    QTest::newRow("verify a sound tree") << "verify {root} --json" << 0 << "\"checked\":85" << 0;
    QTest::newRow("pack") << "pack {root} {dest}.mbtiles --json" << 0 << "\"packed\":85" << 0;
    QTest::newRow("verify, no MBTiles file") << "verify {root}/0/0/0.png" << 2 << "no readable MBTiles" << 0;
    QTest::newRow("pack, no folder") << "pack {dest} {dest}.mbtiles" << 2 << "is no folder" << 0;
    QTest::newRow("download into MBTiles") << "download {server}/ --bbox {world} --zoom 0-1 --dest {dest} --mbtiles {dest}.mbtiles --json" << 0 << "\"packed\":5" << 5;
}

void TestCli::exitCodes()
{
    QFETCH(QString, arguments);
    QFETCH(int, code);
    QFETCH(QString, output);
    QFETCH(int, answered);
    requests();
    arguments.replace(QLatin1String("{server}"), m_server.httpUrl())
        .replace(QLatin1String("{tls}"), m_server.httpsUrl())
        .replace(QLatin1String("{dest}"), dest(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))))
        .replace(QLatin1String("{root}"), m_root)
        .replace(QLatin1String("{world}"), World);
    const Run run = tool(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    QVERIFY2(run.out.contains(output) || run.err.contains(output), qPrintable(run.out + run.err));
    QCOMPARE(run.code, code);
    if (answered >= 0)
        QCOMPARE(requests().size(), answered);
}

void TestCli::interruptLeavesWholeTiles_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestCli::interruptLeavesWholeTiles()
{
    QFETCH(bool, tls);
    // 2 KiB/s: the job is still on its first tiles when it is told to stop.
    const QString folder = dest(QStringLiteral("interrupted-") + QString::fromLatin1(QTest::currentDataTag()));
    QProcess process;
    startTool(process, {QStringLiteral("download"), (tls ? m_server.httpsUrl() : m_server.httpUrl()) + QStringLiteral("/slow/"), QStringLiteral("--bbox"),
                        World, QStringLiteral("--zoom"), QStringLiteral("0-2"), QStringLiteral("--dest"), folder,
                        QStringLiteral("--json")});
    QVERIFY(waitForTiles(folder, 1));
    ::kill(pid_t(process.processId()), SIGINT);
    const Run run = finish(process);
    QCOMPARE(run.code, 130);
    QVERIFY2(run.json().value(QStringLiteral("interrupted")).toBool(), qPrintable(run.out));
    const QStringList files = tilesBelow(folder);
    QVERIFY(files.size() < 21);
    QCOMPARE(run.json().value(QStringLiteral("stored")).toInt(), files.size());
    for (const QString &file : files) // no temporary, no tile cut short
        QCOMPARE(readFile(folder + QLatin1Char('/') + file), readFile(m_root + QLatin1Char('/') + file));
    requests();
}

void TestCli::resumeAsksOnlyForMissing()
{
    const QString folder = dest(QStringLiteral("resumed"));
    QProcess process;
    startTool(process, {QStringLiteral("download"), m_server.httpUrl() + QStringLiteral("/slow/"), QStringLiteral("--bbox"),
                        World, QStringLiteral("--zoom"), QStringLiteral("0-2"), QStringLiteral("--dest"), folder});
    QVERIFY(waitForTiles(folder, 3));
    process.kill();
    finish(process);
    // A new tile is written in place: one the kill cut short is asked for again.
    QStringList kept;
    for (const QString &file : tilesBelow(folder)) {
        if (readFile(folder + QLatin1Char('/') + file) == readFile(m_root + QLatin1Char('/') + file))
            kept << file;
    }
    requests();
    const Run run = tool({QStringLiteral("download"), m_server.httpUrl() + QLatin1Char('/'), QStringLiteral("--bbox"), World,
                          QStringLiteral("--zoom"), QStringLiteral("0-2"), QStringLiteral("--dest"), folder,
                          QStringLiteral("--skip-existing"), QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    const QStringList asked = requests();
    QVERIFY(kept.size() < 21);
    QCOMPARE(asked.size(), 21 - kept.size());
    for (const QString &file : kept)
        QVERIFY2(!asked.join(QLatin1Char('\n')).contains(QLatin1Char('/') + file), qPrintable(file));
    QCOMPARE(tilesBelow(folder).size(), 21);
    QCOMPARE(run.json().value(QStringLiteral("unchanged")).toInt(), kept.size());
}

void TestCli::verifyAndRepair()
{
    const QString tree = dest(QStringLiteral("old-tree"));
    QCOMPARE(tool({QStringLiteral("copy"), QStringLiteral("--from"), m_root, QStringLiteral("--bbox"), World,
                   QStringLiteral("--zoom"), QStringLiteral("0-2"), QStringLiteral("--dest"), tree, QStringLiteral("--quiet")})
                 .code,
             0);
    const QByteArray good = readFile(tree + QStringLiteral("/2/1/1.png"));
    QVERIFY(writeFile(tree + QStringLiteral("/2/0/3.png"), readFile(tree + QStringLiteral("/2/0/3.png")).left(100)));
    QVERIFY(writeFile(tree + QStringLiteral("/1/1/0.png"), "<html><body>502 Bad Gateway</body></html>"));
    QVERIFY(writeFile(tree + QStringLiteral("/map.prj"), "not a tile"));
    const QString archive = tree + QStringLiteral("/Eurasia/N47E011.hgt.zip");
    QVERIFY(writeFile(archive, NginxFixture::zipBytes("heights").left(30)));

    Run run = tool({QStringLiteral("verify"), tree, QStringLiteral("--json")});
    QCOMPARE(run.code, 1);
    QStringList bad;
    for (const QJsonValue &entry : run.json().value(QStringLiteral("bad")).toArray())
        bad << entry.toObject().value(QStringLiteral("path")).toString();
    QCOMPARE(bad, QStringList({QStringLiteral("1/1/0.png"), QStringLiteral("2/0/3.png"), QStringLiteral("Eurasia/N47E011.hgt.zip")}));

    requests();
    run = tool({QStringLiteral("verify"), tree, QStringLiteral("--repair"), m_server.httpUrl() + QLatin1Char('/'), QStringLiteral("--json")});
    QCOMPARE(run.code, 1); // the archive is no tile server's to repair
    QCOMPARE(run.json().value(QStringLiteral("repaired")).toInt(), 2);
    QCOMPARE(requests().size(), 2); // only the bad tiles are asked for
    QVERIFY(QFile::remove(archive));
    QCOMPARE(readFile(tree + QStringLiteral("/2/0/3.png")), readFile(m_root + QStringLiteral("/2/0/3.png")));
    QCOMPARE(readFile(tree + QStringLiteral("/2/1/1.png")), good);
    QCOMPARE(tool({QStringLiteral("verify"), tree, QStringLiteral("--quiet")}).code, 0);

    // The packed tree, with one tile spoilt inside the file (rows counted from the south).
    const QString pack = tree + QStringLiteral(".mbtiles");
    QCOMPARE(tool({QStringLiteral("pack"), tree, pack, QStringLiteral("--quiet")}).code, 0);
    QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {pack, QStringLiteral("UPDATE tiles SET tile_data = CAST('<html></html>' AS BLOB) "
                                                                                 "WHERE zoom_level = 2 AND tile_column = 3 AND tile_row = 0")}),
             0);
    run = tool({QStringLiteral("verify"), pack, QStringLiteral("--json")});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.json().value(QStringLiteral("checked")).toInt(), 21);
    QCOMPARE(run.json().value(QStringLiteral("bad")).toArray().first().toObject().value(QStringLiteral("path")).toString(),
             QStringLiteral("2/3/3"));
}

void TestCli::parallelStoresTheSame()
{
    QStringList trees;
    for (const QString &jobs : {QStringLiteral("1"), QStringLiteral("4")}) {
        const QString folder = dest(QStringLiteral("parallel-") + jobs);
        const Run run = tool({QStringLiteral("download"), m_server.httpUrl() + QLatin1Char('/'), QStringLiteral("--bbox"), World,
                              QStringLiteral("--zoom"), QStringLiteral("0-3"), QStringLiteral("--dest"), folder,
                              QStringLiteral("--parallel"), jobs, QStringLiteral("--json")});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.json().value(QStringLiteral("stored")).toInt(), 85);
        QCOMPARE(requests().size(), 85); // every tile asked for once
        QStringList contents;
        for (const QString &file : tilesBelow(folder))
            contents << file + QLatin1Char(' ') + QString::number(qHash(readFile(folder + QLatin1Char('/') + file)));
        trees << contents.join(QLatin1Char('\n'));
    }
    QCOMPARE(trees.at(1), trees.at(0));
}

// The tile server's name resolves only inside squid: a stored tile proves the
// request went through the proxy, with the credentials it needs.
void TestCli::throughTheProxy_data()
{
    QTest::addColumn<QString>("option");      // --proxy
    QTest::addColumn<QString>("environment"); // http_proxy
    QTest::addColumn<int>("code");
    const QString withCredentials = QStringLiteral("http://tiler:s3cret@127.0.0.1:%1").arg(m_squid.port());
    QTest::newRow("--proxy") << withCredentials << QString() << 0;
    QTest::newRow("http_proxy") << QString() << withCredentials << 0;
    QTest::newRow("wrong password") << QStringLiteral("http://tiler:wrong@127.0.0.1:%1").arg(m_squid.port()) << QString() << 1;
    QTest::newRow("no proxy") << QString() << QString() << 1;
}

void TestCli::throughTheProxy()
{
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(int, code);
    QStringList arguments = {QStringLiteral("download"), QStringLiteral("http://tiles.tilewright.test:%1/").arg(m_server.httpPort()),
                             QStringLiteral("--bbox"), World, QStringLiteral("--zoom"), QStringLiteral("1"), QStringLiteral("--dest"),
                             dest(QStringLiteral("proxy-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')))};
    if (!option.isEmpty())
        arguments << QStringLiteral("--proxy") << option;
    const Run run = tool(arguments, environment);
    QVERIFY2(run.code == code, qPrintable(run.err));
    requests();
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
