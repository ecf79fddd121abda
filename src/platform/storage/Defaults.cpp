#include "platform/storage/Defaults.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The symbolic links followed from the settings file to the file itself, as the kernel allows.
constexpr int kMaxLinks = 40;

// Bytes are stored as {"$bytes": "<base64>"}, so they load back as bytes and not as text. A
// dictionary that could be mistaken for such a tag (a key starting with "$") is wrapped as
// {"$dict": {...}}.
const QString kBytesTag = QStringLiteral("$bytes");
const QString kDictTag = QStringLiteral("$dict");

// The integer types that every value of fits in 64 signed bits.
bool isSignedInteger(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

std::optional<QJsonValue> toJson(const QVariant& value);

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
    if (isSignedInteger(value.typeId()))
        return QJsonValue(value.toLongLong());
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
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
    case QMetaType::QJsonValue:
        return value.toJsonValue();  // a stored value that could not be decoded, as it was
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            if (auto json = toJson(element))
                array.append(*json);
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map = value.toMap();
        QJsonObject object = mapToJson(map);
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

QVariant fromJson(const QJsonValue& json);

QVariantMap mapFromJson(const QJsonObject& object)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return map;
}

// The dictionary a stored value holds (unwrapped when a key of its looks like a tag), or nothing
// when it holds none.
std::optional<QJsonObject> dictionaryIn(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    QJsonObject object = json.toObject();
    if (object.size() == 1 && object.contains(kBytesTag))
        return std::nullopt;
    if (object.size() == 1 && object.contains(kDictTag)) {
        const QJsonValue inner = object.value(kDictTag);
        if (!inner.isObject())
            return std::nullopt;
        return inner.toObject();
    }
    return object;
}

// A value that does not decode (a null, a bytes tag that is not base64, a wrapped dictionary
// that is none) stays the JSON it was, so that it is written back as it was found.
QVariant fromJson(const QJsonValue& json)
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
        for (const QJsonValue& element : json.toArray())
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        if (object.size() == 1 && object.contains(kBytesTag)) {
            const QJsonValue encoded = object.value(kBytesTag);
            if (encoded.isString()) {
                auto decoded = QByteArray::fromBase64Encoding(
                    encoded.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (decoded)
                    return QVariant(*decoded);
            }
            break;
        }
        if (std::optional<QJsonObject> dictionary = dictionaryIn(json))
            return QVariant(mapFromJson(*dictionary));
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant::fromValue(json);
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makePrivateFolder(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// An exclusive lock on a folder. Every write holds it from the moment its temporary file exists
// until the rename, so a load that holds it knows that no temporary file there is being written.
class FolderLock {
public:
    enum class Mode { Wait, Try };
    FolderLock(const QByteArray& folder, Mode mode)
        : m_fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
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

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The file that path names once symbolic links are followed (the path itself when it is no link,
// or names nothing), so that a settings file that is a link to another (as dotfile managers make
// them) is read and written where it lies and the link stays. Nothing, with errno's value in
// *error, for a loop of links or a link that cannot be read.
std::optional<QByteArray> followLinks(const QByteArray& path, int* error)
{
    QByteArray current = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.constData(), target, sizeof target);
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT || errno == ENOTDIR)
                return current;  // no link (any more): the file, or where it would be
            *error = errno;
            return std::nullopt;
        }
        if (static_cast<size_t>(n) == sizeof target) {
            *error = ENAMETOOLONG;
            return std::nullopt;
        }
        const QByteArray next(target, n);
        current = next.startsWith('/') ? next : folderOf(current) + '/' + next;
        // Named by its own folder's real path where that exists ("a/../b/f" is "b/f"): the
        // path shows in messages and names the copies kept beside it.
        char folder[PATH_MAX];
        const qsizetype slash = current.lastIndexOf('/');
        if (slash > 0 && ::realpath(current.left(slash).constData(), folder))
            current = QByteArray(folder) + current.mid(slash);
    }
    *error = ELOOP;
    return std::nullopt;
}

QString linkProblem(int error)
{
    return QStringLiteral("its symbolic link cannot be followed: %1").arg(errorText(error));
}

// Writes bytes to path so that a crash at any moment leaves either the old file or the new one:
// a 0600 temporary file beside it, synced, then renamed over it, then the folder synced. A path
// that is a symbolic link is written through it: the file it links to is replaced, in its own
// folder, and the link stays.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray named = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    int linkError = 0;
    const std::optional<QByteArray> resolved = followLinks(named, &linkError);
    if (!resolved) {
        *error = linkProblem(linkError);
        return false;
    }
    const QByteArray folder = folderOf(*resolved);
    if (*resolved != named) {
        // The folder of a link's target is the user's to make, not ours.
        struct stat st {};
        if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("it is a link to %1, whose folder does not exist")
                         .arg(QFile::decodeName(*resolved));
            return false;
        }
    } else if (!makePrivateFolder(folder)) {
        *error = QStringLiteral("cannot create the folder");
        return false;
    }
    const FolderLock lock(folder, FolderLock::Mode::Wait);
    const QByteArray& target = *resolved;
    QByteArray temp = target + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        *error = errorText(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::fsync(fd) == 0;
    int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        savedErrno = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        *error = errorText(savedErrno);
        return false;
    }
    if (lock.fd() >= 0)
        ::fsync(lock.fd());  // makes the rename itself durable
    return true;
}

enum class FileRead { Absent, Read, Unreadable };

// The whole file (no more than Defaults::kLargestFile), or why it could not be read. A path that
// names nothing is Absent. *file tells which file was read.
FileRead readFile(const QString& path, QByteArray* bytes, QString* error, struct stat* file)
{
    // Not blocking: a named pipe in the file's place must not hang the start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileRead::Absent;
        *error = errorText(errno);
        return FileRead::Unreadable;
    }
    const auto fail = [&](const QString& why) {
        *error = why;
        ::close(fd);
        return FileRead::Unreadable;
    };
    if (::fstat(fd, file) != 0)
        return fail(errorText(errno));
    if (S_ISDIR(file->st_mode))
        return fail(errorText(EISDIR));
    if (!S_ISREG(file->st_mode))
        return fail(QStringLiteral("not a regular file"));
    const QString tooLarge = QStringLiteral("larger than %1 MB").arg(Defaults::kLargestFile >> 20);
    if (file->st_size > Defaults::kLargestFile)
        return fail(tooLarge);
    bytes->reserve(static_cast<qsizetype>(file->st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errorText(errno));
        if (n == 0)
            break;
        if (bytes->size() + n > Defaults::kLargestFile)  // it grew while being read
            return fail(tooLarge);
        bytes->append(buffer, n);
    }
    ::close(fd);
    return FileRead::Read;
}

bool isBlank(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

QString timeStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

// Copies the file at fd to a new file at path (0600), synced. False with why in *error.
bool copyFile(int fd, const QByteArray& path, QString* error)
{
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        *error = errorText(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(out, QByteArray::fromRawData(buffer, n));
    }
    ok = ok && ::fsync(out) == 0;
    if (!ok)
        *error = errorText(errno);
    ok = ::close(out) == 0 && ok;
    if (!ok)
        ::unlink(path.constData());
    return ok;
}

// Skips leading blanks; answers the index of the first other character.
qsizetype skipBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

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

// The file that holds the settings: path with its links followed, or path itself when they
// cannot be (reading it then fails and says why).
QByteArray settingsFileOf(const QString& path)
{
    const QByteArray named = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    int error = 0;
    return followLinks(named, &error).value_or(named);
}

}  // namespace

Defaults& Defaults::standard()
{
    static Defaults defaults(configDirectory() + QStringLiteral("/defaults.json"));
    return defaults;
}

QString Defaults::configDirectory()
{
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
    removeInterruptedWrites();
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void Defaults::removeInterruptedWrites() const
{
    const QFileInfo info(QFile::decodeName(settingsFileOf(m_path)));
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const FolderLock lock(folder, FolderLock::Mode::Try);
    if (!lock.locked())
        return;  // a write is under way (or the folder is missing): another load will see to them
    DIR* dir = ::fdopendir(::dup(lock.fd()));
    if (!dir)
        return;
    const QByteArray target = QFile::encodeName(info.fileName());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryOf(entry->d_name, target) &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        qCInfo(lcDefaults).noquote()
            << "removed" << removed << "temporary files of interrupted writes of" << m_path;
}

QByteArray Defaults::documentOf(const QJsonObject& document)
{
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

std::optional<QJsonObject> Defaults::parseDocument(const QByteArray& bytes, QString* problem)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("not JSON: %1 at byte %2")
                       .arg(parseError.errorString())
                       .arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

QVariant Defaults::valueOf(const QJsonValue& json) { return fromJson(json); }

std::optional<QJsonValue> Defaults::jsonOf(const QVariant& value) { return toJson(value); }

void Defaults::loadLocked()
{
    m_document = QJsonObject();
    m_onDisk = QJsonObject();  // no file: the empty document writes nothing
    m_problem = LoadProblem();
    m_loadedDevice = 0;
    m_loadedInode = 0;
    QByteArray bytes;
    struct stat file {};
    switch (readFile(m_path, &bytes, &m_problem.reason, &file)) {
    case FileRead::Absent:
        return;
    case FileRead::Unreadable:
        // Not a verdict on its contents: the settings stay in it, untouched, for a later load.
        m_onDisk.reset();
        m_problem.kind = LoadProblem::Kind::Unreadable;
        qCWarning(lcDefaults).noquote()
            << "defaults file" << m_path << "cannot be read:" << m_problem.reason
            << "- kept as it is; nothing is saved until it is read";
        return;
    case FileRead::Read:
        break;
    }
    if (isBlank(bytes)) {
        m_onDisk.reset();  // a file, but no document: the first write replaces it
        m_problem.kind = LoadProblem::Kind::Empty;
        qCWarning(lcDefaults).noquote() << "defaults file" << m_path << "is empty; starting empty";
        return;
    }
    QString problem;
    std::optional<QJsonObject> document = parseDocument(bytes, &problem);
    if (document) {
        m_problem.repeatedKeys = JsonRepeatedKeys::find(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (m_problem.repeatedKeys.count > 0)
            qCWarning(lcDefaults).noquote()
                << "defaults file" << m_path << "repeats" << m_problem.repeatedKeys.count
                << "keys; only the last of each is read";
    }
    bytes = QByteArray();  // the document alone from here on: the file can be large
    if (!document) {
        // Kept aside rather than overwritten by the next write, so nothing is lost silently;
        // where the settings file is a link, the file it links to is the one kept.
        const QByteArray file = settingsFileOf(m_path);
        const QString aside = QFile::decodeName(file) + QStringLiteral(".bad-") + timeStamp();
        if (::rename(file.constData(), QFile::encodeName(aside).constData()) != 0) {
            m_problem.kind = LoadProblem::Kind::Unreadable;
            m_problem.reason =
                QStringLiteral("%1, and it could not be moved aside: %2").arg(problem, errorText(errno));
        } else {
            m_problem.kind = LoadProblem::Kind::SetAside;
            m_problem.reason = problem;
            m_problem.keptAs = aside;
        }
        qCWarning(lcDefaults).noquote()
            << "defaults file" << m_path << "unusable:" << m_problem.reason
            << (m_problem.keptAs.isEmpty() ? QStringLiteral("- kept as it is; nothing is saved")
                                           : QStringLiteral("- kept as %1; starting empty").arg(aside));
        return;
    }
    m_document = std::move(*document);
    if (m_problem.repeatedKeys.count > 0)
        m_onDisk.reset();
    else
        m_onDisk = m_document;  // shared, not copied
    m_loadedDevice = file.st_dev;
    m_loadedInode = file.st_ino;
}

QVariant Defaults::object(const QString& key) const
{
    QJsonValue json;
    {
        std::lock_guard lock(m_mutex);
        if (!m_document.contains(key))
            return {};
        json = m_document.value(key);
    }
    return fromJson(json);
}

void Defaults::setObject(const QString& key, const QVariant& value)
{
    std::optional<QJsonValue> json = value.isValid() ? toJson(value) : std::nullopt;
    std::lock_guard lock(m_mutex);
    // The same value again leaves the document shared with what the file holds: the write that
    // follows finds it unchanged without comparing it (or copying a large one).
    const auto stored = m_document.constFind(key);
    if (json && stored != m_document.constEnd() && *stored == *json)
        return;
    if (json)
        m_document.insert(key, *json);
    else
        m_document.remove(key);
}

void Defaults::removeObject(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_document.remove(key);
}

bool Defaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_document.contains(key);
}

bool Defaults::forEachEntry(const QString& key,
                            const std::function<void(const QString&, const QVariant&)>& entry) const
{
    std::optional<QJsonObject> dictionary;
    {
        std::lock_guard lock(m_mutex);
        dictionary = dictionaryIn(m_document.value(key));
    }
    if (!dictionary)
        return false;
    for (auto it = dictionary->begin(); it != dictionary->end(); ++it)
        entry(it.key(), fromJson(it.value()));
    return true;
}

void Defaults::setDictionary(const QString& key, qsizetype count,
                             const std::function<std::pair<QString, QVariant>(qsizetype)>& entry)
{
    std::lock_guard lock(m_mutex);
    m_document.remove(key);
    // A dictionary keeps its keys in order: they are put in in that order, so that each goes at
    // the end instead of moving all those after it.
    std::vector<std::pair<QString, QJsonValue>> entries;
    entries.reserve(static_cast<std::size_t>(count));
    bool looksTagged = false;
    for (qsizetype i = 0; i < count; ++i) {
        auto [name, value] = entry(i);
        if (std::optional<QJsonValue> json = toJson(value)) {
            looksTagged = looksTagged || name.startsWith(u'$');
            entries.emplace_back(std::move(name), std::move(*json));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject dictionary;
    for (auto& [name, value] : entries) dictionary.insert(name, value);
    entries = {};
    if (looksTagged)
        m_document.insert(key, QJsonObject{{kDictTag, dictionary}});
    else
        m_document.insert(key, dictionary);
}

bool Defaults::synchronize(QString* error)
{
    // The snapshot is taken once the write before it has finished: writes land in the order of
    // their snapshots, so the newest state is the one left on disk.
    std::lock_guard writeLock(m_writeMutex);
    QJsonObject document;
    QString why;
    {
        std::lock_guard lock(m_mutex);
        if (m_problem.kind == LoadProblem::Kind::Unreadable)
            why = QStringLiteral("it could not be read: %1").arg(m_problem.reason);
        document = m_document;  // shared, not copied: changes meanwhile detach from it
        if (why.isEmpty() && m_onDisk && *m_onDisk == document)
            return true;  // the file holds it already
    }
    if (why.isEmpty()) {
        const QByteArray bytes = documentOf(document);
        // Never a file that the next load would refuse to read.
        if (bytes.size() > kLargestFile) {
            why = QStringLiteral("it would be larger than %1 MB").arg(kLargestFile >> 20);
        } else if (writeAtomically(m_path, bytes, &why)) {
            std::lock_guard lock(m_mutex);
            m_onDisk = std::move(document);
            return true;
        }
    }
    qCWarning(lcDefaults).noquote() << "defaults file" << m_path << "not written:" << why;
    if (error)
        *error = why;
    return false;
}

void Defaults::reload()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

QString Defaults::filePath() const { return m_path; }

Defaults::LoadProblem Defaults::loadProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}

std::optional<QString> Defaults::keepLoadedFile(QString* error)
{
    dev_t device;
    ino_t inode;
    {
        std::lock_guard lock(m_mutex);
        device = m_loadedDevice;
        inode = m_loadedInode;
    }
    if (inode == 0) {
        *error = QStringLiteral("no file was read");
        return std::nullopt;
    }
    // Beside the file itself where the settings file is a link to it: a second name for the
    // bytes needs the same file system, and the link would follow the next write.
    const QByteArray source = settingsFileOf(m_path);
    const QByteArray folder = folderOf(source);
    // Writes hold the folder while they replace the file: the one read cannot change meanwhile.
    const FolderLock lock(folder, FolderLock::Mode::Wait);
    const QString kept = QFile::decodeName(source) + QStringLiteral(".kept-") + timeStamp();
    const QByteArray target = QFile::encodeName(kept);
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat now {};
    if (fd < 0 || ::fstat(fd, &now) != 0 || now.st_dev != device || now.st_ino != inode) {
        *error = fd < 0 ? errorText(errno) : QStringLiteral("it changed since it was read");
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    // A second name for the same bytes costs nothing; where the file system has none, a copy.
    const bool made =
        ::link(source.constData(), target.constData()) == 0 || copyFile(fd, target, error);
    ::close(fd);
    if (!made)
        return std::nullopt;
    if (lock.fd() >= 0)
        ::fsync(lock.fd());
    qCWarning(lcDefaults).noquote() << "defaults file" << m_path << "kept as" << kept;
    return kept;
}

QString Defaults::textSetting(const QString& key) const
{
    const QVariant value = object(key);
    if (std::optional<QString> text = textIf(value))
        return *text;
    if (value.isValid())
        qCWarning(lcDefaults).noquote() << "setting" << key << "in" << m_path
                                        << "is not a text; left out";
    return {};
}

bool Defaults::boolSetting(const QString& key) const
{
    const QVariant value = object(key);
    if (std::optional<bool> on = boolIf(value))
        return *on;
    if (value.isValid())
        qCWarning(lcDefaults).noquote() << "setting" << key << "in" << m_path
                                        << "is not true or false; left out";
    return false;
}

std::optional<int64_t> Defaults::integerIf(const QVariant& value)
{
    if (isSignedInteger(value.typeId()))
        return value.toLongLong();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Doubles hold every integer up to 2^53 exactly; beyond that no integer was meant.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
            return std::nullopt;
        return static_cast<int64_t>(d);
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return n;
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return value.toLongLong();
    default:
        return std::nullopt;  // booleans, bytes, lists, dictionaries, undecodable values
    }
}

std::optional<bool> Defaults::boolIf(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString)
        return std::nullopt;
    const std::optional<int64_t> n = integerIf(value);
    if (n && (*n == 0 || *n == 1))
        return *n == 1;
    return std::nullopt;
}

std::optional<QString> Defaults::textIf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> Defaults::bytesIf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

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
        return value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : value.toLongLong();
    default:
        return isSignedInteger(value.typeId()) ? value.toLongLong() : 0;  // lists, ...: 0
    }
}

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
        return value.toDouble() != 0.0 && !std::isnan(value.toDouble());
    default:
        return integerValue(value) != 0;
    }
}

}  // namespace pellam::platform
