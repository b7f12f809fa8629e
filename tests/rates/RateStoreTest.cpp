// The store on real files: rows read back, retention, the size limit, broken, foreign and
// unwritable stores, a locked store and two writing processes.

#include "RateFixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives RateStore against real database files and checks the results both through the store and
// through a second, plain SQLite connection. The fixture hands out store objects for one path in a
// temporary folder, so separate objects work on the same file. Many tests prepare a file in some
// state, append a pass and look at whether it was stored, skipped or led to the old file being
// moved aside. Closing the connections stands for the end of a run: SQLite then folds the WAL into
// the main file, which can be copied, damaged or replaced.
constexpr qint64 kDay = 24 * 3600;
// Passes carry their time with them, so the names of moved files below show this date and not that
// of the machine's clock.
const qint64 kNow = QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();

// A plain connection of the test's own, to look into a store or hold it locked.
class Peek
{
public:
    // The counter gives each object a connection name of its own. Qt would drop an existing
    // connection if its name were added again.
    explicit Peek(const QString& path) : m_name(QStringLiteral("peek-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // An ASSERT cannot be used in a constructor, as it returns from the function.
        EXPECT_TRUE(db.open());
    }
    // The handle lives in an inner block because removeDatabase needs it gone; otherwise Qt warns
    // that the connection is still in use.
    ~Peek()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // Gives the first column of the first row. A failed or empty query gives an invalid QVariant,
    // which converts to 0 or an empty text, so a count over a missing table reads as 0.
    QVariant value(const QString& sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }
    // The query object ends here but the connection stays, so a transaction begun with this lasts
    // until it is ended or the Peek is destroyed.
    bool exec(const QString& sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql);
    }

private:
    QString m_name;
    static inline int s_count = 0;
};

// Reads the folder's flags, changes one bit and writes them back, so the other flags survive. The
// result is false where the file system has no such flags or the process lacks the privilege.
bool setImmutable(const QString& dir, bool on)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Skipped when the flags could not be read, since writing would then clear the ones that are
    // set.
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// A folder nobody can write to, root included (root ignores the mode, not the immutable flag).
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString& dir) : m_dir(dir)
    {
        // Reading and entering stay allowed, so files inside can still be opened while none can be
        // added or removed. The mode is set before the flag, because an immutable folder refuses a
        // change of mode.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (::geteuid() == 0)
            m_immutable = setImmutable(dir, true);
    }
    // Makes the folder writable again even if the test stops early. The object has to be declared
    // after the QTemporaryDir, so that it goes first and the folder can be deleted.
    ~ReadOnlyFolder() { release(); }
    // The flag goes before the mode, the reverse of the constructor's order. A second call is
    // harmless, as m_immutable is then false and the mode is set to the same value.
    void release()
    {
        if (m_immutable)
            setImmutable(m_dir, false);
        m_immutable = false;
        QFile::setPermissions(m_dir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Finds out by trying to create a file, since root could still write where the file system
    // does not support the flag.
    bool holds() const
    {
        QFile probe(QDir(m_dir).filePath(QStringLiteral("probe")));
        return !probe.open(QIODevice::WriteOnly);
    }

private:
    QString m_dir;
    bool m_immutable = false;
};

class RateStoreTest : public ::testing::Test
{
protected:
    QString path() const { return QDir(m_dir.path()).filePath(QString::fromLatin1(RateStore::kFileName)); }
    // A new object on each call; what the calls share is the file, not the object. A smaller limit
    // lets a test fill the store quickly.
    RateStore store(qint64 limit = RateStore::kDefaultSizeLimit) const { return RateStore(path(), limit); }
    // Counts over a connection of its own and so sees just what has been committed.
    qint64 rowCount() const
    {
        return Peek(path()).value(QStringLiteral("SELECT count(*) FROM rates")).toLongLong();
    }

    QTemporaryDir m_dir;
};

TEST_F(RateStoreTest, PassesReadBackOwnerOnlyInWalWithTheSchemaVersion)
{
    const RateStore s = store();
    std::vector<RateRow> first = ratePass(3, 0);
    first[2].relayed = true;
    first[2].reporter = rateMac(1);
    // A rate without a number keeps its text: the reader must get no value together with "n/a",
    // not a 0.
    first[2].tx.reset();
    first[2].txText = "n/a";
    ASSERT_TRUE(s.append(kNow - 120, kFixtureLocal, first).stored());
    const RateStore::Appended second = s.append(kNow, kFixtureLocal, ratePass(3, 1));
    ASSERT_TRUE(second.stored()) << second.reason.toStdString();
    EXPECT_EQ(second.rows, 3);

    const RateStore::Read r = s.read(rateMac(3), kNow - kDay, kNow);
    ASSERT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].time, kNow - 120);
    EXPECT_FALSE(r.rows[0].tx.has_value());
    EXPECT_EQ(r.rows[0].txText, "n/a");
    EXPECT_TRUE(r.rows[0].relayed);
    EXPECT_EQ(r.rows[0].reporter, rateMac(1));
    // For device 3 in pass 1 the fixture gives 40 + (1 + 3) % 160 = 44.
    EXPECT_EQ(r.rows[1].tx, ratePass(3, 1)[2].tx);
    EXPECT_FALSE(r.rows[1].relayed);
    EXPECT_TRUE(r.rows[1].reporter.isEmpty());
    EXPECT_EQ(r.rows[1].localMac, kFixtureLocal);
    EXPECT_EQ(r.rows[1].networkId, "HomeMeshNet");
    EXPECT_EQ(r.passes.size(), 2u);
    EXPECT_LT(r.rows[0].pass, r.rows[1].pass);

    EXPECT_EQ(s.macs(), (std::vector<QByteArray>{rateMac(1), rateMac(2), rateMac(3)}));
    EXPECT_EQ(s.firstTime(rateMac(2)), kNow - 120);
    EXPECT_FALSE(s.firstTime(rateMac(9)).has_value());

    // Qt keeps owner, user, group and other in one hex digit each. The mask drops the owner digit,
    // and the expected value is 0x0600, which leaves nothing for group and others.
    EXPECT_EQ(QFileInfo(path()).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    const Peek p(path());
    EXPECT_EQ(p.value(QStringLiteral("PRAGMA user_version")).toInt(), RateStore::kSchemaVersion);
    // WAL mode is recorded in the database file, so this other connection sees what the store
    // chose.
    EXPECT_EQ(p.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

TEST_F(RateStoreTest, NothingStoredReadsAsEmptyWithoutMakingAFile)
{
    // No file is a normal start and gives no error, unlike a file the reader refuses to open.
    const RateStore::Read r = store().read(rateMac(1), 0, kNow);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_TRUE(store().macs().empty());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// The check runs once a day: a row older than 90 days appended in between (a clock set back)
// stays until the next check.
TEST_F(RateStoreTest, RetentionRemovesOnlyRowsPastNinetyDaysOnceADay)
{
    const RateStore s = store();
    // The three passes are more than a day apart, so the check is due at each. At the last one the
    // first row is 91 days old and goes, the second is 80 days old and stays.
    ASSERT_TRUE(s.append(kNow - 91 * kDay, kFixtureLocal, {rateRow(1, 10, 10)}).stored());
    ASSERT_TRUE(s.append(kNow - 80 * kDay, kFixtureLocal, {rateRow(2, 20, 20)}).stored());
    ASSERT_TRUE(s.append(kNow, kFixtureLocal, {rateRow(3, 30, 30)}).stored());
    EXPECT_TRUE(s.read(rateMac(1), 0, kNow).rows.empty());
    EXPECT_EQ(s.read(rateMac(2), 0, kNow).rows.size(), 1u);
    EXPECT_EQ(s.read(rateMac(3), 0, kNow).rows.size(), 1u);
    EXPECT_EQ(s.macs(), (std::vector<QByteArray>{rateMac(2), rateMac(3)}));

    // An old row that arrives between two checks (a clock that was wrong for a while).
    ASSERT_TRUE(Peek(path()).exec(
        QStringLiteral("INSERT INTO rates(pass, t, mac, tx, rx, tx_text, rx_text, relayed,"
                       " local_mac, network_id) VALUES(0, %1, '%2', 1, 1, '1', '1', 0, '', '')")
            .arg(kNow - 95 * kDay)
            .arg(QString::fromLatin1(rateMac(4)))));
    // Two hours after the last check the foreign row, 95 days old, is still there. The pass a day
    // and a minute after that check removes it.
    ASSERT_TRUE(s.append(kNow + 2 * 3600, kFixtureLocal, {rateRow(3, 31, 31)}).stored());
    EXPECT_EQ(s.read(rateMac(4), 0, kNow).rows.size(), 1u) << "checked less than a day ago";
    ASSERT_TRUE(s.append(kNow + kDay + 60, kFixtureLocal, {rateRow(3, 32, 32)}).stored());
    EXPECT_TRUE(s.read(rateMac(4), 0, kNow).rows.empty());
    EXPECT_EQ(s.read(rateMac(2), 0, kNow + 2 * kDay).rows.size(), 1u);
    // Left are the one row of device 2 and the three rows of device 3.
    EXPECT_EQ(rowCount(), 4);
}

TEST_F(RateStoreTest, SizeLimitDropsTheOldestRowsAndAPassThatCannotFitIsSkipped)
{
    // 150 passes of 20 devices make 3000 rows, more than fit in 256 KiB. They span about five
    // hours, so the retention plays no part in what is removed.
    constexpr qint64 kLimit = 256 * 1024;
    const RateStore s = store(kLimit);
    for (int p = 0; p < 150; ++p)
        ASSERT_TRUE(s.append(kNow + p * 120, kFixtureLocal, ratePass(20, p)).stored()) << p;
    {
        const Peek peek(path());
        // Pages times page size is the size of the database itself, free pages included; the WAL
        // is not counted.
        const qint64 bytes = peek.value(QStringLiteral("PRAGMA page_count")).toLongLong() *
                             peek.value(QStringLiteral("PRAGMA page_size")).toLongLong();
        EXPECT_LE(bytes, kLimit);
    }
    const RateStore::Read all = s.read(rateMac(1), 0, kNow + kDay);
    ASSERT_FALSE(all.rows.empty());
    EXPECT_GT(all.rows.front().time, kNow) << "the oldest rows made room";
    EXPECT_EQ(all.rows.back().time, kNow + 149 * 120) << "the newest pass is kept";

    // More rows in one pass than the whole limit holds: the disk-full path, nothing half stored.
    const qint64 before = rowCount();
    const RateStore::Appended huge = s.append(kNow + kDay, kFixtureLocal, ratePass(4000, 1));
    EXPECT_FALSE(huge.stored());
    EXPECT_EQ(huge.reason, QStringLiteral("the disk or the history's size limit is full"));
    // The same count shows two things: no row of the huge pass was kept, and no older row was lost
    // in trying to make room for it.
    EXPECT_EQ(rowCount(), before);
    // The failure leaves nothing behind that blocks the store, and a pass of normal size fits
    // again.
    EXPECT_TRUE(s.append(kNow + kDay + 120, kFixtureLocal, ratePass(20, 2)).stored());
}

TEST_F(RateStoreTest, BrokenStoresAreMovedAsideAndANewOneStarted)
{
    struct Case
    {
        const char* name;
        // Returns nothing so that ASSERT can be used inside; a failed one leaves the lambda, not
        // the whole test.
        std::function<void(const QString& path)> make;
        bool folder;
    };
    const Case cases[] = {
        {"not a database",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         },
         false},
        {"corrupt pages",
         [](const QString& p) {
             const RateStore s(p);
             // A thousand rows, so that the file has enough pages beyond the first to overwrite.
             for (int i = 0; i < 20; ++i)
                 ASSERT_TRUE(s.append(kNow - 1000 + i, kFixtureLocal, ratePass(50, i)).stored());
             // As a later run finds it: no connection open, the WAL folded in.
             RateStore::closeConnections();
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const qint64 size = f.size();
             ASSERT_GT(size, 3 * 4096);
             // Every page past the first: the schema still reads, the tables do not.
             f.seek(4096);
             f.write(QByteArray(size - 4096, '\xA5'));
         },
         false},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + QStringLiteral("/inside"))); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString p = QDir(dir.path()).filePath(QStringLiteral("rates.sqlite"));
        c.make(p);
        const RateStore s(p);
        // One call does both: it moves the broken store away and puts this pass into a new one, so
        // the pass is not lost.
        const RateStore::Appended a = s.append(kNow, kFixtureLocal, ratePass(2, 0));
        EXPECT_TRUE(a.stored()) << a.reason.toStdString();
        EXPECT_EQ(a.movedAside, QStringLiteral("rates.sqlite.broken-2026-12-21"));
        const QFileInfo broken(QDir(dir.path()).filePath(a.movedAside));
        EXPECT_TRUE(c.folder ? broken.isDir() : broken.isFile());
        EXPECT_EQ(s.read(rateMac(1), 0, kNow).rows.size(), 1u) << "only the new pass";
        EXPECT_TRUE(s.append(kNow + 120, kFixtureLocal, ratePass(2, 1)).movedAside.isEmpty());

        // A second one the same day keeps the first.
        RateStore::closeConnections();
        // The new, working store has to go first: mkpath could not make a folder where a file is.
        // The connections are closed before that, or an open one would stay on the deleted file.
        QFile::remove(p);
        c.make(p);
        EXPECT_EQ(s.append(kNow + 240, kFixtureLocal, ratePass(2, 2)).movedAside,
                  QStringLiteral("rates.sqlite.broken-2026-12-21-2"));
    }
}

// An unreadable file gives an empty array, which cannot match a real digest, as those are 32 bytes
// long.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Uses lstat, so a link is looked at itself and not its target. A missing file gives -1, which
// equals no mode.
int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A store at another path with a few rows, its WAL folded in: what a link could point at.
QString otherStore(const QString& dir, const char* name, int passes)
{
    const QString p = QDir(dir).filePath(QString::fromLatin1(name));
    const RateStore s(p);
    for (int i = 0; i < passes; ++i)
        EXPECT_TRUE(s.append(kNow - 1000 + i, kFixtureLocal, ratePass(3, i)).stored());
    // After this the main file holds the rows by itself, so its digest covers them, and the name
    // with -wal is free for a link.
    RateStore::closeConnections();
    return p;
}

// Neither a pass nor a read goes through a link or into another user's file: the writer moves
// it aside (the link as the link) and starts a new store, the reader says why it did not read.
TEST_F(RateStoreTest, AStoreThatIsNotTheUsersOwnFileIsMovedAsideUnwritten)
{
    struct Case
    {
        const char* name;
        const char* moved; // what is found under the broken name: the link or the file
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link to another store", "rates.sqlite", false},
        {"a link to nothing", "rates.sqlite", false},
        {"its WAL a link to another store", "rates.sqlite-wal", false},
        {"another user's file", "rates.sqlite", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a file away.
        if (c.needsRoot && ::geteuid() != 0) {
            std::fprintf(stderr, "not checked without root: %s\n", c.name);
            continue;
        }
        QTemporaryDir dir;
        const QString p = QDir(dir.path()).filePath(QStringLiteral("rates.sqlite"));
        const QString other = otherStore(dir.path(), "other.sqlite", 3);
        // Taken before the store under test is touched; the same digest afterwards proves that
        // nothing was written through a link.
        const QByteArray before = digest(other);
        const std::string name = c.name;
        if (name == "a link to another store") {
            ASSERT_TRUE(QFile::link(other, p));
        } else if (name == "a link to nothing") {
            ASSERT_TRUE(QFile::link(QDir(dir.path()).filePath(QStringLiteral("gone.sqlite")), p));
        } else if (name == "its WAL a link to another store") {
            // The main file here is a sound store of the user's own, so the link in place of its
            // WAL is the one ground for refusing it.
            otherStore(dir.path(), "rates.sqlite", 1);
            ASSERT_TRUE(QFile::link(other, p + QStringLiteral("-wal")));
        } else {
            ASSERT_TRUE(QFile::copy(other, p));
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
            // Everyone may read and write the file, so it can be refused for its owner but not for
            // its mode. The mode must also be unchanged after the move.
            ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0666), 0);
        }

        const RateStore s(p);
        // The read comes before the append, because it must refuse without moving anything. The
        // append below still finds the same file and is the one to move it.
        const RateStore::Read refused = s.read(rateMac(1), 0, kNow);
        EXPECT_TRUE(refused.rows.empty());
        EXPECT_TRUE(refused.error.startsWith(QStringLiteral("the history was not opened: ")))
            << refused.error.toStdString();
        QString macsError;
        EXPECT_TRUE(s.macs(&macsError).empty());
        EXPECT_FALSE(macsError.isEmpty());

        const RateStore::Appended a = s.append(kNow, kFixtureLocal, ratePass(2, 0));
        EXPECT_TRUE(a.stored()) << a.reason.toStdString();
        EXPECT_EQ(a.movedAside, QStringLiteral("rates.sqlite.broken-2026-12-21"));
        // The journal file moves along under the new name: rates.sqlite-wal becomes
        // rates.sqlite.broken-2026-12-21-wal.
        const QString moved =
            QDir(dir.path())
                .filePath(QString::fromLatin1(c.moved).replace(QStringLiteral("rates.sqlite"), a.movedAside));
        EXPECT_EQ(QFileInfo(moved).isSymLink(), name != "another user's file") << moved.toStdString();
        EXPECT_EQ(digest(other), before) << "written through the link";
        // Opening the dangling link for writing would have created its target.
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("gone.sqlite"))));
        EXPECT_FALSE(QFileInfo(p).isSymLink());
        EXPECT_FALSE(QFileInfo(p + QStringLiteral("-wal")).isSymLink());
        EXPECT_EQ(s.read(rateMac(1), 0, kNow).rows.size(), 1u) << "only the new pass";
        if (name == "another user's file") {
            EXPECT_EQ(modeOf(moved), 0666) << "another user's file is left as it was";
        }
        RateStore::closeConnections();
    }
}

// However the file came to be (an empty file made by hand, a copy, a WAL left by another
// program), every open leaves it and its journal files readable by the user only.
TEST_F(RateStoreTest, EveryOpenMakesTheStoreOwnerOnly)
{
    const RateStore s = store();
    {
        // SQLite takes a file of zero length as an empty database, so the store can be set up in
        // it and keeps the file with its wide mode.
        QFile empty(path());
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Makes sure of the starting mode, so that the 0600 below is known to come from the append.
    ASSERT_EQ(modeOf(path()), 0644);
    ASSERT_TRUE(s.append(kNow, kFixtureLocal, ratePass(2, 0)).stored());
    EXPECT_EQ(modeOf(path()), 0600);
    EXPECT_EQ(modeOf(path() + QStringLiteral("-wal")), 0600);

    // Opened again by a reader and by a writer after the mode was changed behind its back.
    for (const bool reader : {true, false}) {
        SCOPED_TRACE(reader ? "reader" : "writer");
        // The chmod also proves that all three files exist at this point. Each round widens the
        // modes anew, so the writer does not profit from what the reader repaired.
        for (const char* suffix : {"", "-wal", "-shm"})
            ASSERT_EQ(::chmod(QFile::encodeName(path() + QLatin1String(suffix)).constData(), 0666), 0);
        if (reader)
            EXPECT_EQ(s.read(rateMac(1), 0, kNow).rows.size(), 1u);
        else
            EXPECT_TRUE(s.append(kNow + 120, kFixtureLocal, ratePass(2, 1)).stored());
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(path() + QLatin1String(suffix)), 0600) << suffix;
    }
}

// A page in the middle of the rates table overwritten while no copy ran: SQLite would read
// around it for a long time, the check at the first pass finds it.
TEST_F(RateStoreTest, AStoreDamagedInAMiddlePageIsFoundAtStart)
{
    // Made under another name, as an earlier run of the utility left it.
    const QString made = QDir(m_dir.path()).filePath(QStringLiteral("earlier.sqlite"));
    {
        // With the other name, this process has not yet opened anything at path() when the damaged
        // file arrives there.
        const RateStore earlier(made);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(earlier.append(kNow - 4000 + i * 120, kFixtureLocal, ratePass(60, i)).stored());
        RateStore::closeConnections();
    }
    {
        QFile f(made);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 pages = f.size() / 4096;
        ASSERT_GT(pages, 20);
        // The whole division comes first, so the offset falls on a page boundary: with 41 pages it
        // is 20 * 4096 = 81920, the start of page 21.
        f.seek(pages / 2 * 4096);
        f.write(QByteArray(4096, '\xA5'));
    }
    ASSERT_TRUE(QFile::rename(made, path()));
    // Confirms that SQLite itself sees the damage; without it the test would prove nothing.
    ASSERT_NE(Peek(path()).value(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));

    const RateStore s = store();
    const RateStore::Appended a = s.append(kNow, kFixtureLocal, ratePass(2, 0));
    EXPECT_TRUE(a.stored()) << a.reason.toStdString();
    EXPECT_EQ(a.movedAside, QStringLiteral("rates.sqlite.broken-2026-12-21"));
    EXPECT_TRUE(s.append(kNow + 120, kFixtureLocal, ratePass(2, 1)).movedAside.isEmpty());
    EXPECT_EQ(Peek(path()).value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // Two passes of two devices; none of the 1800 earlier rows is carried into the new store.
    EXPECT_EQ(rowCount(), 4);
}

TEST_F(RateStoreTest, AnUnwritableFolderSkipsThePass)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "store already there" : "no store yet");
        QTemporaryDir dir;
        const QString p = QDir(dir.path()).filePath(QStringLiteral("rates.sqlite"));
        const RateStore s(p);
        if (existing) {
            ASSERT_TRUE(s.append(kNow - 120, kFixtureLocal, ratePass(2, 0)).stored());
            // Closing removes the journal files, so the folder holds one file and the count below
            // can show anything the failed append leaves behind.
            RateStore::closeConnections();
        }
        ReadOnlyFolder ro(dir.path());
        ASSERT_TRUE(ro.holds()) << "the folder could not be made read-only";
        const RateStore::Appended a = s.append(kNow, kFixtureLocal, ratePass(2, 1));
        EXPECT_FALSE(a.stored());
        EXPECT_FALSE(a.reason.isEmpty());
        // A store that cannot be written is not taken for a broken one.
        EXPECT_TRUE(a.movedAside.isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), existing ? 1 : 0);
        ro.release();
        // The same object works once the folder is writable again, so an earlier failure does not
        // stick.
        EXPECT_TRUE(s.append(kNow + 120, kFixtureLocal, ratePass(2, 2)).stored());
        EXPECT_EQ(s.read(rateMac(1), 0, kNow + 120).rows.size(), existing ? 2u : 1u);
    }
}

TEST_F(RateStoreTest, ALockedStoreSkipsThePassAfterItsWait)
{
    const RateStore s = store();
    ASSERT_TRUE(s.append(kNow - 120, kFixtureLocal, ratePass(2, 0)).stored());
    {
        const Peek holder(path());
        // Takes the write lock at once, without writing anything. In WAL mode other connections
        // could still read, but the append has to wait and then gives up.
        ASSERT_TRUE(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const RateStore::Appended a = s.append(kNow, kFixtureLocal, ratePass(2, 1));
        EXPECT_FALSE(a.stored());
        EXPECT_EQ(a.reason, QStringLiteral("the history is in use by another program"));
        holder.exec(QStringLiteral("ROLLBACK"));
    }
    EXPECT_TRUE(s.append(kNow + 120, kFixtureLocal, ratePass(2, 2)).stored());
    // The first and the last pass count two rows each; the skipped one left none, not even after
    // the lock was released.
    EXPECT_EQ(rowCount(), 4);
}

TEST_F(RateStoreTest, AStoreOfANewerVersionIsLeftAlone)
{
    const RateStore s = store();
    ASSERT_TRUE(s.append(kNow - 120, kFixtureLocal, ratePass(1, 0)).stored());
    // The Peek is a temporary, so its connection is closed again before the append.
    ASSERT_TRUE(Peek(path()).exec(QStringLiteral("PRAGMA user_version = 7")));
    const RateStore::Appended a = s.append(kNow, kFixtureLocal, ratePass(1, 1));
    EXPECT_FALSE(a.stored());
    // Moving it aside would hide a sound history from the newer program, so both its rows and its
    // version must stay.
    EXPECT_TRUE(a.movedAside.isEmpty());
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(Peek(path()).value(QStringLiteral("PRAGMA user_version")).toInt(), 7);
}

// The GET times of a pass replace each device's earlier ones and read back oldest first; times
// past the retention are neither read nor kept.
TEST_F(RateStoreTest, GetTimesReplaceTheEarlierOnesAndAgeOut)
{
    const RateStore s = store();
    // No file exists yet, and that reads as no times.
    EXPECT_TRUE(s.getTimes(kNow).empty());
    const auto times = [](int device, qint64 plan, std::vector<qint64> recent) {
        return DeviceLatencies::Kept{rateMac(device), plan, std::move(recent)};
    };
    const qint64 old = kNow - 100 * kDay;
    ASSERT_TRUE(
        s.append(old, kFixtureLocal, ratePass(3, 0), {times(1, 80, {80}), times(3, 90, {90})}).stored());
    // Device 1's plan and list are replaced as a whole, not added to. Device 2 has a time of 0,
    // which is a value like any other and must come back as one.
    ASSERT_TRUE(
        s.append(kNow - 120, kFixtureLocal, ratePass(2, 1), {times(1, 300, {80, 310, 290}), times(2, 0, {0})})
            .stored());
    // A pass without times leaves the stored ones as they are.
    ASSERT_TRUE(s.append(kNow, kFixtureLocal, ratePass(2, 2)).stored());

    QString error;
    const std::vector<DeviceLatencies::Kept> back = s.getTimes(kNow, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].mac, rateMac(1));
    EXPECT_EQ(back[0].planMs, 300);
    // The order is that of measuring and not of size: 310 stays before 290.
    EXPECT_EQ(back[0].recentMs, (std::vector<qint64>{80, 310, 290}));
    EXPECT_EQ(back[1].mac, rateMac(2));
    EXPECT_EQ(back[1].recentMs, (std::vector<qint64>{0}));
    // Device 3's time was over 90 days old when the later pass was stored.
    EXPECT_EQ(Peek(path()).value(QStringLiteral("SELECT count(*) FROM get_times")).toInt(), 2);
    // Nothing is appended in between, so it is the read itself that leaves out times past the
    // retention.
    EXPECT_TRUE(s.getTimes(kNow + 91 * kDay).empty());
}

// A store the previous version made gets the new table and keeps its rows.
TEST_F(RateStoreTest, AStoreOfThePreviousVersionIsCarriedOver)
{
    {
        const Peek p(path());
        // Builds the old layout by hand, without get_times, and sets the version last. Its row is
        // from two days before kNow, so the retention cannot be what removes it.
        for (const char* sql :
             {"CREATE TABLE passes(id INTEGER PRIMARY KEY AUTOINCREMENT, t INTEGER NOT NULL,"
              " local_mac TEXT NOT NULL, devices INTEGER NOT NULL)",
              "CREATE TABLE rates(mac TEXT NOT NULL, t INTEGER NOT NULL, pass INTEGER NOT NULL, tx INTEGER,"
              " rx INTEGER, tx_text TEXT NOT NULL, rx_text TEXT NOT NULL, relayed INTEGER NOT NULL,"
              " reporter TEXT, local_mac TEXT NOT NULL, network_id TEXT NOT NULL, PRIMARY KEY(mac, t, pass))"
              " WITHOUT ROWID",
              "CREATE INDEX rates_t ON rates(t)",
              "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
              "CREATE TABLE devices(mac TEXT PRIMARY KEY, last INTEGER NOT NULL)",
              "INSERT INTO passes(t, local_mac, devices) VALUES(1797681600, '00B052A1FFFF', 1)",
              "INSERT INTO rates VALUES('00B052A10001', 1797681600, 1, 90, 80, '90 Mbps', '80 Mbps', 0, NULL,"
              " '00B052A1FFFF', 'HomeMeshNet')",
              "INSERT INTO devices VALUES('00B052A10001', 1797681600)", "PRAGMA user_version = 1"})
            ASSERT_TRUE(p.exec(QString::fromLatin1(sql))) << sql;
    }
    const RateStore s = store();
    // The old store has no table for these times, and that must read as none stored.
    EXPECT_TRUE(s.getTimes(kNow).empty());
    ASSERT_TRUE(s.append(kNow, kFixtureLocal, ratePass(1, 0), {DeviceLatencies::Kept{rateMac(1), 120, {120}}})
                    .stored());
    EXPECT_EQ(Peek(path()).value(QStringLiteral("PRAGMA user_version")).toInt(), RateStore::kSchemaVersion);
    const RateStore::Read r = s.read(rateMac(1), 0, kNow);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].time, 1797681600);
    EXPECT_EQ(r.rows[0].txText, "90 Mbps");
    ASSERT_EQ(s.getTimes(kNow).size(), 1u);
    EXPECT_EQ(s.getTimes(kNow)[0].planMs, 120);
}

TEST_F(RateStoreTest, TwoProcessesAppendingAtOnceLoseNoRow)
{
    // Separate processes, because they share nothing but the file and its locks. Together they
    // must leave 2 * 60 * 40 = 4800 rows in 120 passes.
    constexpr int kPasses = 60;
    constexpr int kDevices = 40;
    QProcess one;
    QProcess two;
    one.start(QStringLiteral(RATES_APPEND_TOOL),
              {path(), QString::number(kPasses), QString::number(kDevices), QString::number(kNow)});
    two.start(QStringLiteral(RATES_APPEND_TOOL),
              {path(), QString::number(kPasses), QString::number(kDevices), QString::number(kNow + 100000)});
    // The second process keeps running while the first is waited for. The two minutes are a limit
    // for a hanging process, not an expected duration.
    ASSERT_TRUE(one.waitForFinished(120000));
    ASSERT_TRUE(two.waitForFinished(120000));
    EXPECT_EQ(one.exitCode(), 0) << one.readAllStandardError().constData();
    EXPECT_EQ(two.exitCode(), 0) << two.readAllStandardError().constData();
    EXPECT_EQ(rowCount(), 2 * kPasses * kDevices);
    EXPECT_EQ(Peek(path()).value(QStringLiteral("SELECT count(*) FROM passes")).toInt(), 2 * kPasses);
}

} // namespace
