/*
 * Checks Defaults, a key/value store kept as a JSON file that is written whole by synchronize.
 * Values of every kind are stored and read back from a second store on the same path, so each
 * check sees what reached the disk, not what stayed in memory. Other tests kill a writing child,
 * block file handles, lock the folder, race two threads and place links, pipes or folders where
 * the file should be. They check that the file is never torn, that an unusable file is set aside
 * or left untouched, and that only leftover temporary files are removed. The static readers are
 * checked case by case for what each accepts.
 */
#include "platform/storage/Defaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <latch>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include "support/TestSupport.h"

using pellam::platform::Defaults;
using pellam::test::TempDir;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so the bytes are flushed and the file closed at the end of this
    // statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

QStringList filesIn(const std::string& dir)
{
    // Folders are listed as well as files, so a folder left behind would also show up.
    return QDir(qs(dir)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(Defaults, EveryKindOfValueLoadsBackAsItself)
{
    TempDir dir;
    const QString path = qs(dir.file("defaults.json"));
    // Holds bytes and a list, so that bytes are also checked inside a map and inside a list.
    QVariantMap nested{{QStringLiteral("key"), QByteArray("\x01\x02", 2)},
                       {QStringLiteral("list"), QVariantList{1, QStringLiteral("two")}}};
    const struct {
        const char* key;
        QVariant value;
    } kValues[] = {
        {"integer", QVariant(qint64(-1234567890123))},
        {"double", QVariant(2.5)},
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"text", QVariant(QStringLiteral("héllo"))},
        {"text that looks like base64", QVariant(QStringLiteral("aGVsbG8="))},
        // bytes must come back as bytes, not as the text they were stored as
        {"bytes that are text", QVariant(QByteArray("hello"))},
        {"binary bytes", QVariant(QByteArray("\x00\xff\x80\n", 4))},
        {"empty bytes", QVariant(QByteArray())},
        {"list", QVariant(QVariantList{1, true, QByteArray("x"), QVariantList{}, nested})},
        {"dictionary", QVariant(nested)},
        // a dictionary shaped like the bytes tag stays a dictionary
        {"lookalike", QVariant(QVariantMap{{QStringLiteral("$bytes"), QStringLiteral("aGk=")}})},
    };
    {
        // In its own scope, so the writing store is gone before the file is loaded below.
        Defaults defaults(path);
        for (const auto& v : kValues)
            defaults.setObject(QString::fromUtf8(v.key), v.value);
        ASSERT_TRUE(defaults.synchronize());
    }
    // A fresh store on the same path: every value below comes from the file alone.
    Defaults loaded(path);
    for (const auto& v : kValues) {
        SCOPED_TRACE(v.key);
        QVariant got = loaded.object(QString::fromUtf8(v.key));
        // The kind must survive too: bytes that came back as text would compare unequal only here.
        if (v.value.typeId() != QMetaType::QVariantList && v.value.typeId() != QMetaType::QVariantMap &&
            v.value.typeId() != QMetaType::Double) {
            EXPECT_EQ(QMetaType(v.value.metaType()).name(), QMetaType(got.metaType()).name());
        }
        EXPECT_EQ(v.value, got);
    }
    // The name check skipped the list, so the kinds inside it are checked here: element 2 is the
    // bytes "x", and element 4 is the nested map whose "key" holds bytes.
    QVariantList list = loaded.object(QStringLiteral("list")).toList();
    ASSERT_EQ(5, list.size());
    EXPECT_EQ(QMetaType::QByteArray, list[2].typeId());
    EXPECT_EQ(QMetaType::QByteArray, list[4].toMap().value(QStringLiteral("key")).typeId());
    // A key that was never set is simply absent and reads as an invalid QVariant.
    EXPECT_FALSE(loaded.contains(QStringLiteral("absent")));
    EXPECT_FALSE(loaded.object(QStringLiteral("absent")).isValid());
}

TEST(Defaults, FileIsPrivateAndChangesNeedSynchronize)
{
    TempDir dir;
    const QString path = qs(dir.file("sub/folder/defaults.json"));  // the folders are made on write
    Defaults defaults(path);
    defaults.setObject(QStringLiteral("a"), 1);
    ASSERT_TRUE(defaults.synchronize());
    struct stat st {};
    ASSERT_EQ(0, ::stat(dir.file("sub/folder/defaults.json").c_str(), &st));
    // The mode is masked with 0777 so that the file-type bits drop out.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // Each folder made on the way to the file is private to its owner as well.
    for (const char* folder : {"sub", "sub/folder"}) {
        ASSERT_EQ(0, ::stat(dir.file(folder).c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 0777) << folder;
    }

    defaults.setObject(QStringLiteral("a"), 2);
    defaults.removeObject(QStringLiteral("a"));
    defaults.setObject(QStringLiteral("b"), QVariant());  // an invalid value removes
    EXPECT_FALSE(defaults.contains(QStringLiteral("b")));
    // Rereads the file: "a" is back to the 1 that was synchronized, and it reads as qint64.
    defaults.reload();  // unsaved changes are dropped
    EXPECT_EQ(QVariant(qint64(1)), defaults.object(QStringLiteral("a")));
    // Only the settings file is in the folder: the earlier write left no temporary file.
    EXPECT_EQ(QStringList{QStringLiteral("defaults.json")}, filesIn(dir.path() + "/sub/folder"));
}

TEST(Defaults, WriteFailureAnswersFalse)
{
    TempDir dir;
    // A plain file stands where a folder must be made, so the write cannot succeed.
    writeFile(dir.file("blocker"), "a file, not a folder");
    Defaults defaults(qs(dir.file("blocker/defaults.json")));
    defaults.setObject(QStringLiteral("a"), 1);
    EXPECT_FALSE(defaults.synchronize());
}

TEST(Defaults, ConfigDirectoryFollowsEnvironment)
{
    const char* saved = std::getenv("PELLAM_CONFIG_DIR");
    std::string savedValue = saved ? saved : "";
    ::setenv("PELLAM_CONFIG_DIR", "/tmp/some-profile", 1);
    // The variable is taken as the folder as it is, with nothing appended.
    EXPECT_EQ(QStringLiteral("/tmp/some-profile"), Defaults::configDirectory());
    ::unsetenv("PELLAM_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    // Without it, XDG_CONFIG_HOME is used with "/pellam" appended.
    EXPECT_EQ(QStringLiteral("/tmp/xdg/pellam"), Defaults::configDirectory());
    if (saved)
        ::setenv("PELLAM_CONFIG_DIR", savedValue.c_str(), 1);
}

TEST(Defaults, CrashDuringWriteLeavesOldOrNewFileNeverTorn)
{
    // A child writes two large documents in turn and is killed at an arbitrary moment, some time
    // between open, write, sync and rename. The file must then hold one whole document.
    TempDir dir;
    const std::string file = dir.file("defaults.json");
    // A large payload makes each write last long enough for the kill to land in the middle of it.
    const std::string big(200'000, 'x');
    {
        Defaults defaults(qs(file));
        defaults.setObject(QStringLiteral("generation"), 0);
        defaults.setObject(QStringLiteral("payload"), qs(big));
        ASSERT_TRUE(defaults.synchronize());
    }
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop; it ends only by the SIGKILL below, so it never returns
        // to the test framework.
        if (child == 0) {
            Defaults defaults(qs(file));
            for (int generation = 1;; ++generation) {
                defaults.setObject(QStringLiteral("generation"), generation);
                // The payload length follows the parity of the generation, so a payload of the
                // wrong length shows a mix of two writes: generation 3 must come with 200,001 'y'
                // characters, and generation 4 with 200,000.
                defaults.setObject(QStringLiteral("payload"), qs(std::string(200'000 + generation % 2, 'y')));
                defaults.synchronize();
            }
        }
        // The waits grow by 7 ms a round, from 5 ms up to 82 ms in round 11, so the kills land at
        // different points of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        Defaults loaded(qs(file));
        ASSERT_TRUE(loaded.contains(QStringLiteral("generation")));
        qint64 generation = Defaults::integerValue(loaded.object(QStringLiteral("generation")));
        QString payload = loaded.object(QStringLiteral("payload")).toString();
        // Generation 0 means that no write by the child was complete, so the first document must
        // still be there.
        if (generation == 0)
            EXPECT_EQ(qs(big), payload);
        else
            EXPECT_EQ(qs(std::string(200'000 + generation % 2, 'y')), payload);
        // Nothing was set aside as corrupt, and the load removed what the killed write left.
        EXPECT_EQ(QStringList{QStringLiteral("defaults.json")}, filesIn(dir.path()));
    }
}

TEST(Defaults, UnusableFileIsKeptAsideAndNotOverwritten)
{
    const struct {
        const char* why;
        std::string contents;
    } kCases[] = {
        {"truncated JSON", "{\"a\": 1, \"b\": [1, 2"},
        {"not an object", "[1, 2, 3]"},
        {"binary garbage", std::string("\x00\xff\xfe{", 4)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string file = dir.file("defaults.json");
        writeFile(file, c.contents);
        // The bad content is not loaded: the store starts empty.
        Defaults defaults(qs(file));
        EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
        defaults.setObject(QStringLiteral("fresh"), true);
        // The unusable file does not block saving; it is set aside and a new file is written.
        ASSERT_TRUE(defaults.synchronize());

        QStringList names = filesIn(dir.path());
        // Exactly two entries: the new file and the copy set aside.
        ASSERT_EQ(2, names.size()) << names.join(u' ').toStdString();
        // The set-aside copy is found whichever order the listing gives.
        QString aside = names[0] == QStringLiteral("defaults.json") ? names[1] : names[0];
        EXPECT_TRUE(aside.startsWith(QStringLiteral("defaults.json.bad-")));
        // The copy holds the old bytes exactly, including the binary ones.
        EXPECT_EQ(c.contents, readFile(dir.path() + "/" + aside.toStdString()));
        EXPECT_TRUE(Defaults(qs(file)).object(QStringLiteral("fresh")).toBool());
    }
}

TEST(Defaults, FileThatCannotBeReadIsKeptAndNotWrittenOver)
{
    // The lowest file descriptor that is free now: with the limit there, no file can be opened.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit saved {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));

    const struct {
        const char* why;
        bool outOfHandles;
    } kCases[] = {{"a folder where the file should be", false}, {"no file handle left", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string file = dir.file("defaults.json");
        if (c.outOfHandles) {
            writeFile(file, R"({"kept": 1})");
        } else {
            ASSERT_EQ(0, ::mkdir(file.c_str(), 0700));
        }

        rlimit low = saved;
        // A descriptor must be below the limit, so with the limit at the lowest free one, no open
        // can succeed; with 0 to 2 in use, lowestFree is 3, the limit becomes 3 and the next open
        // is refused.
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (c.outOfHandles) {
            ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
        }
        Defaults defaults(qs(file));
        // The limit is put back at once, so that the rest of the test can open files.
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));

        EXPECT_FALSE(defaults.contains(QStringLiteral("kept")));
        defaults.setObject(QStringLiteral("new"), 2);
        // The file could not be read, so synchronize refuses to replace it with a store that never
        // saw its content.
        EXPECT_FALSE(defaults.synchronize()) << "an unread file is not written over";
        // Unlike a file that does not parse, a file that cannot be read is not set aside.
        EXPECT_EQ(QStringList{QStringLiteral("defaults.json")}, filesIn(dir.path()))
            << "nothing set aside";
        if (c.outOfHandles) {
            EXPECT_EQ(R"({"kept": 1})", readFile(file));
            // With handles again, reload reads the file, and after that saving keeps "kept".
            defaults.reload();  // handles again: the settings come back, and saving with them
            EXPECT_EQ(QVariant(qint64(1)), defaults.object(QStringLiteral("kept")));
            defaults.setObject(QStringLiteral("new"), 2);
            EXPECT_TRUE(defaults.synchronize());
            EXPECT_EQ(QVariant(qint64(1)), Defaults(qs(file)).object(QStringLiteral("kept")));
        }
    }
}

TEST(Defaults, LoadRemovesTheTemporaryFilesOfInterruptedWritesOnly)
{
    TempDir dir;
    // Six characters after "defaults.json." mark a temporary file; the others differ in length, in
    // base name or by the set-aside prefix, and must stay.
    const char* kLeftBehind[] = {"defaults.json.Ab12Cd", "defaults.json.zzzzzz"};
    const char* kOthers[] = {"defaults.json.bad-20240101000000000", "defaults.json.Ab12Cd7",
                             "secrets.json.Ab12Cd", "notes.txt"};
    for (const char* name : kLeftBehind)
        writeFile(dir.file(name), "{\"half\": ");
    for (const char* name : kOthers)
        writeFile(dir.file(name), "other");
    QStringList expected;
    for (const char* name : kOthers)
        expected << QString::fromLatin1(name);
    expected.sort();

    // While a write holds the folder, its temporary file may be the one being written: kept.
    {
        // Takes the exclusive lock on the folder that a write would hold, so the load cannot tell
        // the leftovers from a write in progress.
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(0, ::flock(folder, LOCK_EX));
        Defaults whileWriting(qs(dir.file("defaults.json")));
        // All six files are still there: the four others and the two leftovers.
        EXPECT_EQ(expected.size() + 2, filesIn(dir.path()).size());
        ::close(folder);
    }

    // The lock went with the closed descriptor, so this load removes the two leftovers and nothing
    // else.
    Defaults defaults(qs(dir.file("defaults.json")));
    EXPECT_EQ(expected, filesIn(dir.path()));
}

TEST(Defaults, NewerStateWinsWhenTwoThreadsSaveAtOnce)
{
    // Each round two threads set a value and save at the same moment; whatever order the saves
    // run in, the file must end with the state the store holds after both.
    TempDir dir;
    const QString path = qs(dir.file("defaults.json"));
    Defaults defaults(path);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // Both threads wait here until each has arrived, so their sets and saves overlap.
        std::latch start(2);
        auto save = [&](int value) {
            start.arrive_and_wait();
            defaults.setObject(QStringLiteral("n"), value);
            EXPECT_TRUE(defaults.synchronize());
        };
        // The two values differ in every round (10 and 11 in round 5), so the file shows which
        // save's state it ended with.
        std::thread a(save, 2 * round), b(save, 2 * round + 1);
        a.join();
        b.join();
        // The file must hold the value the store holds now, whichever thread set it last.
        ASSERT_EQ(Defaults::integerValue(defaults.object(QStringLiteral("n"))),
                  Defaults::integerValue(Defaults(path).object(QStringLiteral("n"))));
    }
}

TEST(Defaults, ValuesThatDoNotDecodeAreWrittenBackAsTheyWere)
{
    TempDir dir;
    const std::string file = dir.file("defaults.json");
    // Holds values the store cannot decode: malformed or non-text bytes tags, a null, an unknown
    // dictionary tag and nested oddities.
    const std::string text =
        R"({"good": 1, "badBytes": {"$bytes": "!!not base64"}, "numberBytes": {"$bytes": 5},
            "null": null, "list": [1, {"$bytes": "??"}, "x"], "badDict": {"$dict": 3},
            "unknown": {"deep": [null, {"$bytes": 7}], "n": 1e300}})";
    writeFile(file, text);
    QString problem;
    // The same text read as plain JSON is what the file must match after the write below.
    QJsonObject expected = *Defaults::parseDocument(QByteArray::fromStdString(text), &problem);
    {
        Defaults defaults(qs(file));
        // Values that do not decode do not make the load a problem.
        EXPECT_EQ(Defaults::LoadProblem::Kind::None, defaults.loadProblem().kind);
        EXPECT_EQ(QVariant(qint64(1)), defaults.object(QStringLiteral("good")));
        for (const char* key : {"badBytes", "numberBytes", "null", "badDict"}) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(defaults.contains(QString::fromLatin1(key)));
            // Each is kept as the raw QJsonValue it was read as, and is not taken for bytes.
            EXPECT_EQ(QMetaType::QJsonValue, defaults.object(QString::fromLatin1(key)).typeId());
            EXPECT_FALSE(Defaults::bytesIf(defaults.object(QString::fromLatin1(key))));
        }
        const QVariantList list = defaults.object(QStringLiteral("list")).toList();
        ASSERT_EQ(3, list.size());
        EXPECT_EQ(QMetaType::QJsonValue, list[1].typeId());
        // Stored again as it was read, with another value changed: nothing is lost on the way.
        defaults.setObject(QStringLiteral("list"), list);
        defaults.setObject(QStringLiteral("good"), 2);
        ASSERT_TRUE(defaults.synchronize());
    }
    // Only "good" should differ from the text as first written.
    expected.insert(QStringLiteral("good"), 2);
    EXPECT_EQ(expected, Defaults::parseDocument(QByteArray::fromStdString(readFile(file)), &problem));
    EXPECT_EQ(QStringList{QStringLiteral("defaults.json")}, filesIn(dir.path()));
}

TEST(Defaults, StrictReadingsTakeOnlyTheirKind)
{
    // A QJsonValue held in a QVariant, as the store holds values that did not decode.
    const QVariant undecodable = QVariant::fromValue(QJsonValue());
    const struct {
        const char* why;
        QVariant value;
        std::optional<int64_t> integer;
        std::optional<bool> truth;
        // Whether textIf gives a value at all; only the QString cases do.
        bool text;
    } kCases[] = {
        {"an integer", QVariant(qint64(3390)), 3390, std::nullopt, false},
        {"zero", QVariant(qint64(0)), 0, false, false},
        {"one", QVariant(qint64(1)), 1, true, false},
        {"an integral double", QVariant(3389.0), 3389, std::nullopt, false},
        {"a fraction", QVariant(2.5), std::nullopt, std::nullopt, false},
        {"beyond what a double holds exactly", QVariant(1e300), std::nullopt, std::nullopt, false},
        {"a boolean", QVariant(true), std::nullopt, true, false},
        {"a text of digits", QVariant(QStringLiteral("3390")), 3390, std::nullopt, true},
        {"blanks around digits", QVariant(QStringLiteral(" -5 ")), -5, std::nullopt, true},
        {"digits and more", QVariant(QStringLiteral("12abc")), std::nullopt, std::nullopt, true},
        {"a text", QVariant(QStringLiteral("YES")), std::nullopt, std::nullopt, true},
        {"an empty text", QVariant(QString()), std::nullopt, std::nullopt, true},
        {"beyond 64 bits", QVariant(QStringLiteral("99999999999999999999")), std::nullopt,
         std::nullopt, true},
        {"bytes", QVariant(QByteArray("42")), std::nullopt, std::nullopt, false},
        {"a list", QVariant(QVariantList{1}), std::nullopt, std::nullopt, false},
        {"a value that did not decode", undecodable, std::nullopt, std::nullopt, false},
        {"nothing", QVariant(), std::nullopt, std::nullopt, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // integerIf takes integers, integral doubles and texts that are whole numbers with
        // optional blanks around them, such as " -5 ".
        EXPECT_EQ(c.integer, Defaults::integerIf(c.value));
        // boolIf takes booleans and the integers 0 and 1 only; neither 3390 nor "YES" gives a
        // truth.
        EXPECT_EQ(c.truth, Defaults::boolIf(c.value));
        EXPECT_EQ(c.text, Defaults::textIf(c.value).has_value());
    }
}

TEST(Defaults, WhatTheLoadFound)
{
    using Kind = Defaults::LoadProblem::Kind;
    const struct {
        const char* why;
        std::string contents;
        Kind kind;
    } kCases[] = {
        {"a document", R"({"a": 1})", Kind::None},
        {"nothing but blanks", " \n\t", Kind::Empty},
        {"no bytes", "", Kind::Empty},
        {"not JSON", "{\"a\": ", Kind::SetAside},
        {"larger than is read", std::string(Defaults::kLargestFile + 1, ' '), Kind::Unreadable},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        writeFile(dir.file("defaults.json"), c.contents);
        Defaults defaults(qs(dir.file("defaults.json")));
        EXPECT_EQ(c.kind, defaults.loadProblem().kind) << defaults.loadProblem().reason.toStdString();
    }

    // A named pipe in the file's place: read, it would wait for a writer for ever.
    TempDir dir;
    // A named pipe in place of the file.
    ASSERT_EQ(0, ::mkfifo(dir.file("defaults.json").c_str(), 0600));
    Defaults defaults(qs(dir.file("defaults.json")));
    EXPECT_EQ(Kind::Unreadable, defaults.loadProblem().kind);
    // A file that was not read is not written over.
    EXPECT_FALSE(defaults.synchronize());
}

TEST(Defaults, TheFileAsReadIsKeptUnderASecondName)
{
    TempDir dir;
    const std::string file = dir.file("defaults.json");
    const std::string contents = R"({"list": [1, 2], "n": 1})";
    writeFile(file, contents);
    Defaults defaults(qs(file));
    QString error;
    // Copies the file as it was loaded under a name with ".kept-" after the file's name.
    const std::optional<QString> kept = defaults.keepLoadedFile(&error);
    ASSERT_TRUE(kept) << error.toStdString();
    EXPECT_TRUE(kept->startsWith(qs(file) + QStringLiteral(".kept-")));
    defaults.setObject(QStringLiteral("list"), QVariantMap());
    ASSERT_TRUE(defaults.synchronize());
    // The copy still holds what was read, while the file itself was replaced.
    EXPECT_EQ(contents, readFile(kept->toStdString()));
    EXPECT_NE(contents, readFile(file));

    // Once the file is not the one read any more, there is nothing to keep.
    EXPECT_FALSE(defaults.keepLoadedFile(&error));
    EXPECT_FALSE(error.isEmpty());
    // A file that was never there gives nothing to keep either.
    EXPECT_FALSE(Defaults(qs(dir.file("absent.json"))).keepLoadedFile(&error));
}

TEST(Defaults, LenientIntegerAndBooleanReadings)
{
    const struct {
        QVariant value;
        int64_t integer;
        bool truth;
    } kCases[] = {
        {QVariant(qint64(3390)), 3390, true},
        {QVariant(0), 0, false},
        {QVariant(-5), -5, true},
        {QVariant(2.9), 2, true},
        {QVariant(true), 1, true},
        {QVariant(false), 0, false},
        {QVariant(QStringLiteral("3390")), 3390, true},
        {QVariant(QStringLiteral(" \t 3390")), 3390, true},  // leading blanks skipped
        {QVariant(QStringLiteral("-5")), -5, false},          // a sign is not a truth
        {QVariant(QStringLiteral("+7x")), 7, false},          // digits up to the first other character
        {QVariant(QStringLiteral("12abc")), 12, true},
        {QVariant(QStringLiteral("abc")), 0, false},
        {QVariant(QStringLiteral("")), 0, false},
        {QVariant(QStringLiteral("   ")), 0, false},
        {QVariant(QStringLiteral("0")), 0, false},
        {QVariant(QStringLiteral("99999999999999999999")), INT64_MAX, true},  // clamped
        {QVariant(QStringLiteral("-99999999999999999999")), INT64_MIN, false},
        {QVariant(QStringLiteral("YES")), 0, true},
        {QVariant(QStringLiteral(" yes")), 0, true},
        {QVariant(QStringLiteral("true")), 0, true},
        {QVariant(QStringLiteral("T")), 0, true},
        {QVariant(QStringLiteral("no")), 0, false},
        {QVariant(QStringLiteral("false")), 0, false},
        {QVariant(QByteArray("42")), 42, true},
        {QVariant(), 0, false},
        {QVariant(QVariantList{1}), 0, false},
    };
    for (const auto& c : kCases) {
        // Names both value and type, since the same text appears with different types.
        SCOPED_TRACE(c.value.toString().toStdString() + " of type " + (c.value.isValid() ? c.value.typeName() : "none"));
        // integerValue truncates doubles (2.9 gives 2), reads the digits up to the first other
        // character, and clamps at the 64-bit bounds; texts without digits give 0.
        EXPECT_EQ(c.integer, Defaults::integerValue(c.value));
        // The truth does not follow the integer: "-5" and "+7x" are false, while "12abc", "YES"
        // and " yes" are true.
        EXPECT_EQ(c.truth, Defaults::boolValue(c.value));
    }
}

TEST(Defaults, WritesOnlyWhatChangesTheFile)
{
    TempDir dir;
    const std::string file = dir.file("defaults.json");
    // An empty store with no file on disk: saving it makes no file.
    Defaults fresh(qs(file));
    ASSERT_TRUE(fresh.synchronize());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << "nothing to write: no file is made";

    writeFile(file, R"({"a": 1, "list": {"k": [1, 2]}})");
    struct stat before {};
    ASSERT_EQ(0, ::stat(file.c_str(), &before));
    Defaults defaults(qs(file));
    defaults.setObject(QStringLiteral("a"), 1);  // the value it has
    // Rebuilds "list" with one pair equal to the one on disk, so the document does not change.
    defaults.setDictionary(QStringLiteral("list"), 1, [](qsizetype) {
        return std::pair(QStringLiteral("k"), QVariant(QVariantList{1, 2}));
    });
    ASSERT_TRUE(defaults.synchronize());
    struct stat after {};
    ASSERT_EQ(0, ::stat(file.c_str(), &after));
    // The same inode: the file was not replaced, while a write leaves a new inode in its place.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the same document: the file stays as it is";

    defaults.setObject(QStringLiteral("a"), 2);
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_EQ(0, ::stat(file.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino) << "a change is written";
    before = after;
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_EQ(0, ::stat(file.c_str(), &after));
    // A second synchronize without changes writes nothing.
    EXPECT_EQ(before.st_ino, after.st_ino) << "and only once";
}

// A settings file that is a symbolic link (as dotfile managers make it) is read and written
// through the link: the file it leads to is replaced in its own folder, and the link stays.
TEST(Defaults, ASymbolicLinkIsWrittenThroughAndStays)
{
    TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("dotfiles").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(dir.file("config").c_str(), 0700));
    const std::string target = dir.file("dotfiles/pellam.json");
    const std::string link = dir.file("config/defaults.json");
    writeFile(target, R"({"a": 1})");
    // The link is relative to its own folder, so it must be resolved from there, not from the
    // current directory.
    ASSERT_EQ(0, ::symlink("../dotfiles/pellam.json", link.c_str()));  // relative to its folder

    Defaults defaults(qs(link));
    EXPECT_EQ(QVariant(qint64(1)), defaults.object(QStringLiteral("a")));
    // The file as read is kept beside the file the link leads to.
    QString error;
    const std::optional<QString> kept = defaults.keepLoadedFile(&error);
    ASSERT_TRUE(kept) << error.toStdString();
    // The copy sits beside the target, not beside the link.
    EXPECT_TRUE(kept->startsWith(qs(target) + QStringLiteral(".kept-"))) << kept->toStdString();
    // Removed, so that the listing below sees only the target.
    ASSERT_EQ(0, ::unlink(kept->toLocal8Bit().constData()));

    defaults.setObject(QStringLiteral("a"), 2);
    ASSERT_TRUE(defaults.synchronize());
    struct stat st {};
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    // lstat looks at the link itself: it is still a link, not a file put in its place.
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is not replaced by a file";
    EXPECT_EQ(QVariant(qint64(2)), Defaults(qs(target)).object(QStringLiteral("a")));
    EXPECT_EQ(QStringList{QStringLiteral("pellam.json")}, filesIn(dir.file("dotfiles")))
        << "no temporary file is left beside the target";

    // A link to a file that does not exist yet makes it, where its folder exists.
    ASSERT_EQ(0, ::symlink(dir.file("dotfiles/new.json").c_str(), dir.file("config/new.json").c_str()));
    Defaults dangling(qs(dir.file("config/new.json")));
    EXPECT_EQ(Defaults::LoadProblem::Kind::None, dangling.loadProblem().kind);
    dangling.setObject(QStringLiteral("b"), 1);
    ASSERT_TRUE(dangling.synchronize());
    EXPECT_EQ(QVariant(qint64(1)), Defaults(qs(dir.file("dotfiles/new.json"))).object(QStringLiteral("b")));

    // A link into a folder that does not exist, and a loop of links: clear errors, no file made
    // in the link's place.
    ASSERT_EQ(0, ::symlink(dir.file("gone/x.json").c_str(), dir.file("config/gone.json").c_str()));
    Defaults nowhere(qs(dir.file("config/gone.json")));
    nowhere.setObject(QStringLiteral("b"), 1);
    EXPECT_FALSE(nowhere.synchronize(&error));
    // The error names the cause.
    EXPECT_TRUE(error.contains(QStringLiteral("whose folder does not exist"))) << error.toStdString();
    // A link to itself, which can never resolve.
    ASSERT_EQ(0, ::symlink("loop.json", dir.file("config/loop.json").c_str()));
    Defaults loop(qs(dir.file("config/loop.json")));
    EXPECT_EQ(Defaults::LoadProblem::Kind::Unreadable, loop.loadProblem().kind);
    EXPECT_FALSE(loop.synchronize(&error));
    // Neither failure replaced the link with a file.
    for (const char* name : {"gone.json", "loop.json"}) {
        ASSERT_EQ(0, ::lstat(dir.file(std::string("config/") + name).c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }
}

TEST(Defaults, RepeatedKeysAreToldAndTheFileIsWrittenAgain)
{
    TempDir dir;
    const std::string file = dir.file("defaults.json");
    // "k0" appears twice in the object under "list".
    writeFile(file, R"({"list": {"k0": {"name": "Beta"}, "k0": {"name": "Gamma"}}})");
    Defaults defaults(qs(file));
    const auto repeated = defaults.loadProblem().repeatedKeys;
    // One repeat, listed by the path of keys to its object and by the key itself.
    ASSERT_EQ(1u, repeated.count);
    EXPECT_EQ(std::vector<std::string>{"list"}, repeated.listed[0].path);
    EXPECT_EQ("k0", repeated.listed[0].key);
    // The document holds the last, as Qt's reader keeps it; unchanged, it is still written, so
    // that the file no longer repeats a key.
    EXPECT_EQ(QStringLiteral("Gamma"),
              defaults.object(QStringLiteral("list")).toMap().value("k0").toMap().value("name"));
    // The document did not change, yet it is written, so that the file no longer repeats the key.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(0u, Defaults(qs(file)).loadProblem().repeatedKeys.count);
}
