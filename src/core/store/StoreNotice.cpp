/*
 * Turns each situation of the settings file or the secret store into a title and message for a
 * one-button alert. Every text is passed through platform::localizedString first, and only then
 * are its %1, %2 and %3 filled in with QString::arg, so a translated text keeps its placeholders
 * and the file names and reasons are inserted unchanged. notUsed is the one method that builds its
 * message from several sentences; every other method returns one fixed title and one filled-in
 * message.
 */
#include "core/store/StoreNotice.h"

#include "platform/system/Localize.h"

namespace pellam {

namespace {

// The text is read as UTF-8 before it is looked up.
QString localized(const char* text) {
    return platform::localizedString(QString::fromUtf8(text));
}

}  // namespace

// The multi-argument arg fills %1 with file and %2 with reason, in that order.
StoreNotice StoreNotice::cannotBeRead(const QString& file, const QString& reason) {
    return {localized("Computers Cannot Be Saved"),
            localized("Your computers cannot be saved: %1 cannot be read (%2).").arg(file, reason)};
}

StoreNotice StoreNotice::cannotBeKept(const QString& file, const QString& reason) {
    return {localized("Computers Cannot Be Saved"),
            localized("Your computers cannot be saved: %1 holds settings that cannot be used, and "
                      "no copy of it could be kept (%2).")
                .arg(file, reason)};
}

StoreNotice StoreNotice::setAside(const QString& file, const QString& reason,
                                  const QString& keptAs) {
    return {localized("Settings File Damaged"),
            localized("Your computers could not be read: %1 is damaged (%2). It is kept as %3, "
                      "and the lists start empty.")
                .arg(file, reason, keptAs)};
}

StoreNotice StoreNotice::empty(const QString& file) {
    return {localized("Settings File Empty"),
            localized("Your computers could not be read: %1 is empty.").arg(file)};
}

// Each part is added only when it applies. With computers 2, otherSettings true and no
// repeatedKey, the message reads "2 computers in F cannot be used and are not listed. Some
// settings there cannot be used either. The file as it was is kept as K."
StoreNotice StoreNotice::notUsed(const QString& file, int computers, bool otherSettings,
                                 const QString& keptAs, const QString& repeatedKey) {
    QString what;
    if (computers == 1)
        what = localized("One computer in %1 cannot be used and is not listed.").arg(file);
    else if (computers > 1)
        what = localized("%1 computers in %2 cannot be used and are not listed.")
                   .arg(QString::number(computers), file);
    // When no computer sentence comes first, this sentence names the file itself; otherwise it
    // follows with "there".
    if (otherSettings)
        what += (what.isEmpty() ? localized("Some settings in %1 cannot be used.").arg(file)
                                : QLatin1Char(' ') + localized("Some settings there cannot be "
                                                               "used either."));
    if (!repeatedKey.isEmpty())
        what +=
            QLatin1Char(' ') +
            localized("It holds %1 more than once, and only the last is read.").arg(repeatedKey);
    // The title depends only on computers: any computer left out gives "Some Computers Not
    // Listed", even when settings were skipped as well.
    return {localized(computers > 0 ? "Some Computers Not Listed" : "Some Settings Not Used"),
            what + QLatin1Char(' ') + localized("The file as it was is kept as %1.").arg(keptAs)};
}

StoreNotice StoreNotice::notWritten(const QString& file, const QString& reason) {
    return {localized("Computers Not Saved"),
            localized("Your computers could not be saved: %1 cannot be written (%2).")
                .arg(file, reason)};
}

StoreNotice StoreNotice::passwordsNotRead(const QString& reason) {
    return {localized("Passwords Not Read"),
            localized("Your saved passwords could not be read: %1. Pellam tries again when a "
                      "computer connects.")
                .arg(reason)};
}

StoreNotice StoreNotice::passwordsSetAside(const QString& reason) {
    return {localized("Passwords File Damaged"),
            localized("Your saved passwords could not be read: %1.").arg(reason)};
}

StoreNotice StoreNotice::passwordNotSaved(const QString& what, const QString& reason) {
    return {localized("Password Not Saved"),
            localized("The password of %1 was not saved: %2. It is used until Pellam quits.")
                .arg(what, reason)};
}

StoreNotice StoreNotice::passwordNotRemoved(const QString& what, const QString& reason) {
    return {localized("Password Not Removed"),
            localized("The saved password of %1 could not be removed: %2.").arg(what, reason)};
}

}  // namespace pellam
