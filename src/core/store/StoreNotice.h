// What the user is told about the settings file, once, as an alert with one button: that it
// cannot be read (and so nothing is saved), that it was damaged or empty, that parts of it could
// not be used and where the file as it was is kept, or that a save failed. And about the secret
// store: that the saved passwords could not be read, or that one was not kept. The server store
// makes the notices; the application shows them.
#pragma once

#include <QString>

namespace pellam {

struct StoreNotice {
    QString title;
    QString message;

    // The file cannot be read: nothing is saved, so that nothing is written over it.
    static StoreNotice cannotBeRead(const QString& file, const QString& reason);
    // Parts of the file cannot be used and no copy of it could be kept: nothing is saved.
    static StoreNotice cannotBeKept(const QString& file, const QString& reason);
    // The file was not a JSON object and was renamed to keptAs.
    static StoreNotice setAside(const QString& file, const QString& reason, const QString& keptAs);
    static StoreNotice empty(const QString& file);
    // Computers (and other settings) of the file that cannot be used; the file as it was is kept
    // as keptAs. repeatedKey, when not empty, names the first key the file holds more than once
    // in one place (of which only the last is read), as "\"manualServer1\" in
    // \"manualServerList\"".
    static StoreNotice notUsed(const QString& file, int computers, bool otherSettings,
                               const QString& keptAs, const QString& repeatedKey = {});
    // A write of the file failed.
    static StoreNotice notWritten(const QString& file, const QString& reason);

    // The secret store's reason, in its words ("the keyring was not unlocked", "... cannot be
    // written (...)"); what: the computer's name or the chat account.
    static StoreNotice passwordsNotRead(const QString& reason);
    // The secret store's file was damaged and set aside (reason says so, and where it is kept).
    static StoreNotice passwordsSetAside(const QString& reason);
    static StoreNotice passwordNotSaved(const QString& what, const QString& reason);
    static StoreNotice passwordNotRemoved(const QString& what, const QString& reason);
};

}  // namespace pellam
