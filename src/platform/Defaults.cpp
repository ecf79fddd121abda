/*
 * Keeps settings as a key-value map in memory, guarded by a mutex, and stores them in one JSON
 * file. The constructor removes temporary files left by interrupted writes and then loads the
 * file; reload() loads it again. synchronize() serialises a snapshot and writes it by temporary
 * file and rename, under an exclusive lock on the folder. toJson and fromJson convert between
 * variants and JSON, tagging bytes and dictionaries whose keys begin with "$", and dropping or
 * counting values they cannot convert. A file that cannot be read blocks every write, while a file
 * that cannot be parsed is renamed aside and the store starts empty.
 */
#include "platform/Defaults.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "pellam.defaults")

// Bytes are stored as {"$bytes": "<base64>"}, so they load back as bytes and not as text. A
// dictionary that could be mistaken for such a tag (a key starting with "$") is wrapped as
// {"$dict": {...}}.
const QString kBytesTag = QStringLiteral("$bytes");
const QString kDictTag = QStringLiteral("$dict");

// Declared ahead because mapToJson and toJson call each other for nested maps.
std::optional<QJsonValue> toJson(const QVariant& value);

// A value that cannot be converted is left out together with its key.
QJsonObject mapToJson(const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (auto json = toJson(it.value()))
            object.insert(it.key(), *json);
    return object;
}

std::optional<QJsonValue> toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Every signed type, and every unsigned type narrower than 64 bits, fits in qint64 without
        // loss.
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // An unsigned value above the qint64 maximum is stored as a double and loses precision;
        // for example 2^63 is written as 9.223372036854776e18 and loads back as a double.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return QJsonValue(value.toDouble());
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        if (!std::isfinite(value.toDouble()))
            return std::nullopt;  // JSON has no form for these
        return QJsonValue(value.toDouble());
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QByteArray:
        return QJsonObject{{kBytesTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        // Elements that cannot be converted are dropped, so the elements after them move to lower
        // indexes.
        for (const QVariant& element : value.toList())
            if (auto json = toJson(element))
                array.append(*json);
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map = value.toMap();
        QJsonObject object = mapToJson(map);
        // Any key beginning with "$" causes wrapping. A map {"$bytes": "x"} is stored as {"$dict":
        // {"$bytes": "x"}}, so it loads back as a map and not as bytes. A QVariantHash is stored
        // through toMap, so it loads back as a QVariantMap.
        bool looksTagged = std::any_of(map.keyBegin(), map.keyEnd(),
                                       [](const QString& key) { return key.startsWith(u'$'); });
        if (looksTagged)
            return QJsonObject{{kDictTag, object}};
        return object;
    }
    default:
        qCWarning(lcDefaults) << "value of type" << value.typeName() << "cannot be stored; skipped";
        return std::nullopt;
    }
}

// Decodes one stored value; nullopt for one that is malformed (it is skipped, its neighbours kept).
std::optional<QVariant> fromJson(const QJsonValue& json, int* skipped);

// skipped counts every malformed value at any depth, because nested calls share the same counter.
QVariantMap mapFromJson(const QJsonObject& object, int* skipped)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto value = fromJson(it.value(), skipped))
            map.insert(it.key(), *value);
        else
            ++*skipped;
    }
    return map;
}

std::optional<QVariant> fromJson(const QJsonValue& json, int* skipped)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return QVariant(json.toBool());
    case QJsonValue::Double:
        return json.toVariant();  // qint64 for integers, double otherwise
    case QJsonValue::String:
        return QVariant(json.toString());
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : json.toArray()) {
            if (auto value = fromJson(element, skipped))
                list.append(*value);
            else
                ++*skipped;
        }
        return list;
    }
    case QJsonValue::Object: {
        QJsonObject object = json.toObject();
        // Only an object whose single key is the tag is decoded as a tag. An object such as
        // {"$bytes": "..", "x": 1} is read as a plain dictionary.
        if (object.size() == 1 && object.contains(kBytesTag)) {
            QJsonValue encoded = object.value(kBytesTag);
            if (!encoded.isString())
                return std::nullopt;
            // Invalid base64, including characters that toLatin1 turns into '?', makes the decode
            // fail. The value is then skipped and counted.
            auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            return QVariant(*decoded);
        }
        if (object.size() == 1 && object.contains(kDictTag)) {
            QJsonValue inner = object.value(kDictTag);
            if (!inner.isObject())
                return std::nullopt;
            return QVariant(mapFromJson(inner.toObject(), skipped));
        }
        return QVariant(mapFromJson(object, skipped));
    }
    // A JSON null has no stored form, so the caller counts it as skipped.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// Loops because write may take fewer bytes than asked. A call interrupted by a signal is retried,
// and a zero return counts as failure so the loop cannot spin.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Makes the folder, and any of its parents that is missing, with mode 0700: the configuration is
// the user's alone. A folder that exists keeps its mode.
bool makePrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Recurses on the parent before making the folder itself. A path with no slash after its first
    // character stops the recursion. EEXIST covers a folder that another process made in the
    // meantime.
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makePrivateFolder(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// An exclusive lock on a folder. Every write holds it from the moment its temporary file exists
// until the rename, so a load that holds it knows that no temporary file there is being written.
class FolderLock {
public:
    // Wait blocks until the lock is free; Try returns at once, with locked() false if another
    // process holds it.
    enum class Mode { Wait, Try };
    FolderLock(const QByteArray& folder, Mode mode)
        : m_fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // When the folder cannot be opened, locked() stays false and fd() is negative.
        if (m_fd < 0)
            return;
        const int operation = LOCK_EX | (mode == Mode::Try ? LOCK_NB : 0);
        int r;
        while ((r = ::flock(m_fd, operation)) != 0 && errno == EINTR) {
        }
        m_locked = r == 0;
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // lets go of the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    int fd() const { return m_fd; }
    bool locked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

// The name of a temporary file of a write of `target` (the file name): the target's name, a dot
// and the six characters mkostemp puts in place of XXXXXX.
bool isTemporaryOf(const char* name, const QByteArray& target)
{
    // For the target "defaults.json" (13 characters), "defaults.json.a1B2c3" matches: 20
    // characters (13 + 7), the same prefix, a dot, then six letters or digits.
    const size_t length = std::strlen(name);
    if (length != static_cast<size_t>(target.size()) + 7 ||
        std::strncmp(name, target.constData(), static_cast<size_t>(target.size())) != 0 ||
        name[target.size()] != '.')
        return false;
    for (size_t i = static_cast<size_t>(target.size()) + 1; i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Writes bytes to path so that a crash at any moment leaves either the old file or the new one:
// a 0600 temporary file beside it, synced, then renamed over it, then the folder synced.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (!makePrivateFolder(folder)) {
        *error = QStringLiteral("cannot create the folder");
        return false;
    }
    // The lock is taken before mkostemp and released only when this function returns. So
    // removeInterruptedWrites, which uses Try, cannot delete a temporary file that is still being
    // written.
    const FolderLock lock(folder, FolderLock::Mode::Wait);
    QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = target + ".XXXXXX";
    // mkostemp replaces the XXXXXX in temp with the chosen name, so temp names the file for the
    // unlink and the rename below.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Short-circuit order: fchmod and fsync run only if the write before them succeeded.
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::fsync(fd) == 0;
    // errno is saved before close, which may change it, so the reported reason is that of the
    // first failure.
    int savedErrno = errno;
    // close runs even after a failure, and a failed close also fails the write.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        savedErrno = errno;
        ok = false;
    }
    // The temporary file is removed on every failure, so a failed write leaves the old file as the
    // only copy.
    if (!ok) {
        ::unlink(temp.constData());
        *error = QString::fromLocal8Bit(std::strerror(savedErrno));
        return false;
    }
    if (lock.fd() >= 0)
        ::fsync(lock.fd());  // makes the rename itself durable
    return true;
}

enum class FileRead { Absent, Read, Unreadable };

// The whole file, or why it could not be read. A path that names nothing is Absent.
FileRead readFile(const QString& path, QByteArray* bytes, QString* error)
{
    // ENOTDIR also counts as absent, for a path where a parent component is a file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileRead::Absent;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return FileRead::Unreadable;
    }
    // The file is read in 64 KiB chunks and appended to bytes, so its size is not limited by the
    // buffer.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return FileRead::Unreadable;
        }
        if (n == 0)
            break;
        bytes->append(buffer, n);
    }
    ::close(fd);
    return FileRead::Read;
}

// Skips leading blanks; answers the index of the first other character.
qsizetype skipBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// Reads optional blanks, an optional sign and the leading decimal digits, and stops at the first
// other character; with no digits it returns 0. For example, " -12abc" gives -12.
int64_t integerFromText(const QString& text)
{
    qsizetype i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    // Accumulated as a negative number, whose range is one larger, then clamped like strtoll.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        int digit = text.at(i).unicode() - u'0';
        // This test, after rounding toward zero, holds exactly when value * 10 - digit would fall
        // below kMin. "9223372036854775808" reaches kMin without clamping and then returns the
        // maximum, or kMin with a minus sign.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

}  // namespace

Defaults& Defaults::standard()
{
    // A function-local static: it is constructed on first call, once, even when several threads
    // call at once.
    static Defaults defaults(configDirectory() + QStringLiteral("/defaults.json"));
    return defaults;
}

QString Defaults::configDirectory()
{
    // Order of choice: PELLAM_CONFIG_DIR as it is, then XDG_CONFIG_HOME with "/pellam" added, then
    // ~/.config/pellam.
    QString overridden = qEnvironmentVariable("PELLAM_CONFIG_DIR");
    if (!overridden.isEmpty())
        return overridden;
    QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return xdg + QStringLiteral("/pellam");
    return QDir::homePath() + QStringLiteral("/.config/pellam");
}

Defaults::Defaults(QString filePath) : m_path(std::move(filePath))
{
    // Runs before m_mutex is taken; it relies on the folder lock alone.
    removeInterruptedWrites();
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void Defaults::removeInterruptedWrites() const
{
    const QFileInfo info(m_path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const FolderLock lock(folder, FolderLock::Mode::Try);
    if (!lock.locked())
        return;  // a write is under way (or the folder is missing): another load will see to them
    // The descriptor is duplicated because closedir closes the one it is given, while FolderLock's
    // destructor closes its own.
    DIR* dir = ::fdopendir(::dup(lock.fd()));
    if (!dir)
        return;
    const QByteArray target = QFile::encodeName(info.fileName());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Only names that match isTemporaryOf are deleted, relative to the already open folder.
        if (isTemporaryOf(entry->d_name, target) &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        qCInfo(lcDefaults).noquote()
            << "removed" << removed << "temporary files of interrupted writes of" << m_path;
}

QByteArray Defaults::documentOf(const QVariantMap& values)
{
    // Values that toJson cannot convert are left out of the document, so a later load does not see
    // them.
    return QJsonDocument(mapToJson(values)).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> Defaults::parseDocument(const QByteArray& bytes, QString* problem,
                                                   int* skipped)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("not JSON (%1 at offset %2)")
                       .arg(parseError.errorString())
                       .arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return mapFromJson(document.object(), skipped);
}

void Defaults::loadLocked()
{
    // Cleared first, so every way out of a failed load leaves an empty map.
    m_values.clear();
    m_unreadable = false;
    QByteArray bytes;
    QString problem;
    switch (readFile(m_path, &bytes, &problem)) {
    case FileRead::Absent:
        return;
    case FileRead::Unreadable:
        // Not a verdict on its contents: the settings stay in it, untouched, for a later load.
        m_unreadable = true;
        qCWarning(lcDefaults).noquote() << "defaults file" << m_path << "cannot be read:" << problem
                                        << "- kept as it is; nothing is saved until it is read";
        return;
    case FileRead::Read:
        break;
    }
    int skipped = 0;
    std::optional<QVariantMap> values = parseDocument(bytes, &problem, &skipped);
    if (!values) {
        // Kept aside rather than overwritten by the next write, so nothing is lost silently.
        QString aside = m_path + QStringLiteral(".bad-") +
                        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        bool moved = QFile::rename(m_path, aside);
        qCWarning(lcDefaults).noquote()
            << "defaults file" << m_path << "unusable:" << problem << "-"
            << (moved ? QStringLiteral("kept as %1; starting empty").arg(aside)
                      : QStringLiteral("could not move it aside; starting empty"));
        return;
    }
    m_values = std::move(*values);
    // Skipped values are absent from m_values, so the next synchronize writes the file without
    // them.
    if (skipped > 0)
        qCWarning(lcDefaults).noquote()
            << "defaults file" << m_path << "has" << skipped << "malformed values; skipped them";
}

QVariant Defaults::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    // A key that is not present gives an invalid QVariant.
    return m_values.value(key);
}

void Defaults::setObject(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    // An invalid QVariant removes the key, as removeObject does.
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void Defaults::removeObject(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

bool Defaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

bool Defaults::synchronize()
{
    // The snapshot is taken once the write before it has finished: writes land in the order of
    // their snapshots, so the newest state is the one left on disk.
    std::lock_guard writeLock(m_writeMutex);
    QByteArray bytes;
    {
        std::lock_guard lock(m_mutex);
        // Refuses every write while the last load could not read the file, so settings still on
        // disk are not replaced by an empty or partial map.
        if (m_unreadable) {
            qCWarning(lcDefaults).noquote()
                << "defaults file" << m_path << "not written: it could not be read at load";
            return false;
        }
        // Serialised under m_mutex but written outside it, so getters and setters do not wait for
        // disk I/O. Locks are always taken m_writeMutex first, then m_mutex.
        bytes = documentOf(m_values);
    }
    QString error;
    if (writeAtomically(m_path, bytes, &error))
        return true;
    qCWarning(lcDefaults).noquote() << "cannot write defaults file" << m_path << ":" << error;
    return false;
}

// Discards in-memory changes that were not synchronised. It also clears m_unreadable when the file
// can now be read. It does not remove temporary files.
void Defaults::reload()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

QString Defaults::filePath() const { return m_path; }

int64_t Defaults::integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = value.toDouble();
        if (std::isnan(d))
            return 0;
        // The double 9223372036854775807.0 equals 2^63, so this test catches every value that the
        // cast below could not hold. Other values truncate toward zero; for example, -2.7 gives
        // -2.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    case QMetaType::QString:
        return integerFromText(value.toString());
    case QMetaType::QByteArray:
        return integerFromText(QString::fromUtf8(value.toByteArray()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values above the int64 maximum are clamped to it rather than wrapping to a
        // negative number.
        return value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : value.toLongLong();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    default:
        return 0;  // lists, dictionaries, nothing
    }
}

// Strings and bytes are true when their first non-blank character is Y, y, T, t or 1 to 9. So "
// yes" and "10" are true, while "no", "0", "-1" and a blank string are false. Bytes are read
// through toString.
bool Defaults::boolValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        QString text = value.toString();
        qsizetype i = skipBlanks(text);
        if (i == text.size())
            return false;
        QChar c = text.at(i);
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // The NaN test is needed because NaN != 0.0 is true.
        return value.toDouble() != 0.0 && !std::isnan(value.toDouble());
    default:
        // Integers are true when not zero. Lists, maps and invalid values give 0 from
        // integerValue, so they are false.
        return integerValue(value) != 0;
    }
}

}  // namespace pellam::platform
