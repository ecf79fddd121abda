// User defaults: one JSON document ($PELLAM_CONFIG_DIR or $XDG_CONFIG_HOME/pellam, file
// defaults.json, mode 0600, in a folder made 0700) holding numbers, booleans, texts, bytes, arrays
// and dictionaries. Values are QVariant: qint64/double, bool, QString, QByteArray (stored as
// tagged base64 so they load back as bytes), QVariantList, QVariantMap. Safe to use from several
// threads.
//
// Writes are atomic (a temporary file beside it, fsync, rename), one at a time, each with the state
// at its start, so the newest state is the one left. Loading removes the temporaries of writes that
// a crash interrupted. A file that was read but is not a JSON object is renamed aside
// (defaults.json.bad-<time>) and logged, and the store starts empty. A file that exists but cannot
// be read (a permission, no file handle left) is left as it is, and nothing is written over it
// until a reload() reads it.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <mutex>
#include <optional>

namespace pellam::platform {

class Defaults {
public:
    // The process-wide store in the configuration folder.
    static Defaults& standard();
    // The configuration folder: PELLAM_CONFIG_DIR, else $XDG_CONFIG_HOME/pellam, else ~/.config/pellam.
    static QString configDirectory();

    explicit Defaults(QString filePath);  // loads the file if it exists

    QVariant object(const QString& key) const;  // invalid QVariant when absent
    void setObject(const QString& key, const QVariant& value);
    void removeObject(const QString& key);
    bool contains(const QString& key) const;
    // Writes the document atomically; false (with the old file intact) on failure, and while the
    // file could not be read.
    bool synchronize();
    // Re-reads the file, dropping unsaved changes.
    void reload();
    QString filePath() const;

    // The document as the file holds it, and back: the values of a document, or nothing (with
    // why in *problem) when it is not a JSON object; malformed values are left out and counted in
    // *skipped. Values of a kind that cannot be stored are left out of a document.
    static QByteArray documentOf(const QVariantMap& values);
    static std::optional<QVariantMap> parseDocument(const QByteArray& bytes, QString* problem,
                                                    int* skipped);

    // Lenient readings of stored values: numbers as they are; a text is read as leading blanks, an
    // optional sign and digits (anything else gives 0). A boolean from a text is true when its first
    // non-blank character is Y, y, T, t or 1-9.
    static int64_t integerValue(const QVariant& value);
    static bool boolValue(const QVariant& value);

private:
    void loadLocked();
    void removeInterruptedWrites() const;

    mutable std::mutex m_mutex;  // the values
    std::mutex m_writeMutex;     // one write at a time, taken before the values' snapshot
    QString m_path;
    QVariantMap m_values;
    bool m_unreadable = false;  // the file exists but could not be read: it is not written over
};

} // namespace pellam::platform
