// User defaults: one JSON document ($PELLAM_CONFIG_DIR or $XDG_CONFIG_HOME/pellam, file
// defaults.json, mode 0600, in a folder made 0700) holding numbers, booleans, texts, bytes, arrays
// and dictionaries. Values are QVariant: qint64/double, bool, QString, QByteArray (stored as
// tagged base64 so they load back as bytes), QVariantList, QVariantMap. Safe to use from several
// threads.
//
// The document is held as it was read, and a value is turned into a QVariant only when it is
// asked for: a key that nothing changes is written back as it was found, and a stored value that
// cannot be decoded (a null, a bytes tag that is not base64) comes back as a QVariant holding the
// QJsonValue itself, which no strict reading below accepts and which is written back unchanged.
//
// Writes are atomic (a temporary file beside it, fsync, rename), one at a time, each with the state
// at its start, so the newest state is the one left; a write that would leave the file as it is
// writes nothing. A settings file that is a symbolic link is read and written through it: the file
// it links to is replaced in its own folder, and the link stays. Loading removes the temporaries of
// writes that a crash interrupted, and tells what it found wrong (loadProblem): a file that is not
// a JSON object is renamed aside (defaults.json.bad-<time>) and the store starts empty; a file
// that exists but cannot be read (a permission, a folder in its place, a loop of links, no file
// handle left, larger than kLargestFile) is left as it is, and nothing is written over it until a
// reload() reads it; a key that an object of the file holds more than once is told too (the
// document holds the last of them, as Qt's reader keeps it).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <utility>

#include "platform/storage/JsonRepeatedKeys.h"

namespace pellam::platform {

class Defaults {
public:
    // The largest file that is read, and written. A larger one counts as unreadable: held in
    // memory it would take several times its size.
    static constexpr qint64 kLargestFile = 64 * 1024 * 1024;

    // What loading found wrong with the file.
    struct LoadProblem {
        enum class Kind {
            None,
            Unreadable,  // could not be read: left as it is, and nothing is written over it
            SetAside,    // not a JSON object: renamed to keptAs, and the store starts empty
            Empty,       // nothing in it but blanks: the store starts empty
        };
        Kind kind = Kind::None;
        QString reason;  // why, in words (Unreadable, SetAside)
        QString keptAs;  // SetAside: where the file went
        // Keys that the file repeats inside one object, whatever the kind: the document holds
        // the last value of each, and writing it would lose the others.
        JsonRepeatedKeys repeatedKeys;
    };

    // The process-wide store in the configuration folder.
    static Defaults& standard();
    // The configuration folder: PELLAM_CONFIG_DIR, else $XDG_CONFIG_HOME/pellam, else ~/.config/pellam.
    static QString configDirectory();

    explicit Defaults(QString filePath);  // loads the file if it exists

    QVariant object(const QString& key) const;  // invalid QVariant when absent
    void setObject(const QString& key, const QVariant& value);
    void removeObject(const QString& key);
    bool contains(const QString& key) const;
    // The entries of the dictionary under key, each turned into a QVariant only when it is handed
    // to entry (a long list of records is never held whole as variants); false, calling nothing,
    // when the key holds no dictionary.
    bool forEachEntry(const QString& key,
                      const std::function<void(const QString&, const QVariant&)>& entry) const;
    // Stores under key a dictionary of count entries, each made by entry(i) only as it is stored;
    // the value it replaces goes first. entry must not call this store.
    void setDictionary(const QString& key, qsizetype count,
                       const std::function<std::pair<QString, QVariant>(qsizetype)>& entry);

    // Writes the document atomically, unless the file already holds it as it is (as read, or as
    // last written); false (with the old file intact, and why in *error when given) on failure,
    // while the file could not be read, and for a document larger than kLargestFile.
    bool synchronize(QString* error = nullptr);
    // Re-reads the file, dropping unsaved changes.
    void reload();
    QString filePath() const;
    LoadProblem loadProblem() const;
    // Keeps the file as it was read, linked (or else copied) beside it as <file>.kept-<time> (beside
    // the file a symbolic link leads to), so that writing what the program could use of it loses
    // nothing. The copy's path, or nothing
    // (with why in *error) when no copy could be made, or the file is no longer the one read.
    std::optional<QString> keepLoadedFile(QString* error);

    // The document as the file holds it, and back: the document, or nothing (with why in
    // *problem) when the bytes are not a JSON object. And one stored value as a QVariant, and back
    // (a value of a kind that cannot be stored gives nothing).
    static QByteArray documentOf(const QJsonObject& document);
    static std::optional<QJsonObject> parseDocument(const QByteArray& bytes, QString* problem);
    static QVariant valueOf(const QJsonValue& json);
    static std::optional<QJsonValue> jsonOf(const QVariant& value);

    // Strict readings of stored values: the value when it is of the kind asked for, else nothing.
    // An integer is an integer number, or a text that holds a decimal integer and nothing else but
    // blanks around it; a boolean is true or false, or the number 0 or 1.
    static std::optional<int64_t> integerIf(const QVariant& value);
    static std::optional<bool> boolIf(const QVariant& value);
    static std::optional<QString> textIf(const QVariant& value);
    static std::optional<QByteArray> bytesIf(const QVariant& value);

    // A setting the program reads but never writes (set by hand): its text, or the empty text
    // when it is missing or of another kind (which is logged and left in the file as it is).
    QString textSetting(const QString& key) const;
    bool boolSetting(const QString& key) const;

    // Lenient readings of typed or received texts: numbers as they are; a text is read as leading
    // blanks, an optional sign and digits (anything else gives 0). A boolean from a text is true
    // when its first non-blank character is Y, y, T, t or 1-9.
    static int64_t integerValue(const QVariant& value);
    static bool boolValue(const QVariant& value);

private:
    void loadLocked();
    void removeInterruptedWrites() const;

    mutable std::mutex m_mutex;  // the document
    std::mutex m_writeMutex;     // one write at a time, taken before the document's snapshot
    QString m_path;
    QJsonObject m_document;
    // What the file holds, when that is known to be a document: as read (without repeated keys)
    // or as last written; none for a file with repeated keys, which the next write replaces.
    std::optional<QJsonObject> m_onDisk;
    LoadProblem m_problem;
    // The file that was read, by device and inode, for keepLoadedFile(); 0 when none was read.
    dev_t m_loadedDevice = 0;
    ino_t m_loadedInode = 0;
};

}  // namespace pellam::platform
