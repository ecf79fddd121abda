// User defaults: one JSON document ($PELLAM_CONFIG_DIR or $XDG_CONFIG_HOME/pellam, file
// defaults.json, mode 0600) holding numbers, booleans, texts, bytes, arrays and dictionaries.
// Values are QVariant: qint64/double, bool, QString, QByteArray (stored as tagged base64 so they
// load back as bytes), QVariantList, QVariantMap. Writes are atomic (write, fsync, rename). A file
// that cannot be read or parsed is renamed aside (defaults.json.bad-<time>) and logged; the store
// then starts from what could be read. Safe to use from several threads.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <mutex>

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
    // Writes the document atomically; false (with the old file intact) on failure.
    bool synchronize();
    // Re-reads the file, dropping unsaved changes.
    void reload();
    QString filePath() const;

    // Lenient readings of stored values: numbers as they are; a text is read as leading blanks, an
    // optional sign and digits (anything else gives 0). A boolean from a text is true when its first
    // non-blank character is Y, y, T, t or 1-9.
    static int64_t integerValue(const QVariant& value);
    static bool boolValue(const QVariant& value);

private:
    void loadLocked();

    mutable std::mutex m_mutex;
    QString m_path;
    QVariantMap m_values;
};

} // namespace pellam::platform
