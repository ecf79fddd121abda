/*
 * Implements the server record: converting it to and from its dictionary form, the connection
 * answers derived from its fields, and the static title, URL and VNC encoding tables. Reading goes
 * through DictionaryReader, which checks each value against its field's kind, falls back to a
 * default-constructed record's value when a key is absent, and carries one usable flag that
 * dictionaryToServer turns into its Reading result. The connection answers build on each other:
 * willConnectExternally feeds globalAddress, which feeds connectingAddress and
 * mightConnectExternally, while sshEnabled overrides the address and port. The title helpers all
 * go through tableTitle, and the URL helpers re-read the product web site setting on every call.
 */
#include "core/store/ServerInfo.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <set>

#include <QVariantList>

#include "core/store/PortKeyLookup.h"
#include "core/store/ProductWebsite.h"
#include "core/store/ServerStore.h"
#include "platform/storage/Defaults.h"
#include "platform/system/Device.h"

namespace pellam {

namespace {

using platform::Defaults;

// The dictionary keys, one per stored field.
namespace key {
// Each key here must also appear in knownKeys and, unless it is one of the two older keys, in
// serverToDictionary; a key missing from knownKeys would make every saved dictionary read as
// WithUnknownKeys.
constexpr char name[] = "name";
constexpr char soulname[] = "soulname";
constexpr char address[] = "address";
constexpr char username[] = "username";
constexpr char password[] = "password";
constexpr char domain[] = "domain";
constexpr char portkey[] = "portkey";
constexpr char xmppJid[] = "xmppJid";
constexpr char port[] = "port";
constexpr char quality[] = "quality";
constexpr char refreshRate[] = "refreshRate";
constexpr char macMode[] = "macMode";
constexpr char lastRemotePage[] = "lastRemotePage";
constexpr char lockRotation[] = "lockRotation";
constexpr char controlsEnabled[] = "controlsEnabled";
constexpr char momentum[] = "momentum";
constexpr char screenView[] = "screenView";
constexpr char cursorVisible[] = "cursorVisible";
constexpr char version[] = "version";
constexpr char externalAddress[] = "externalAddress";
constexpr char externalPort[] = "externalPort";
constexpr char isQuendel[] = "isQuendel";
constexpr char oldPublicKey[] = "oldPublicKey";
constexpr char encodingsArray[] = "encodingsArray";
constexpr char shouldSavePassword[] = "shouldSavePassword";
constexpr char screenWidth[] = "screenWidth";
constexpr char screenHeight[] = "screenHeight";
constexpr char rdpPrefs[] = "rdpPrefs";
constexpr char rdpAudioPrefs[] = "rdpAudioPrefs";
constexpr char rdpAudioQuality[] = "rdpAudioQuality";
constexpr char isRdpAudioOn[] = "isRdpAudioOn";
constexpr char lockRotationOrientation[] = "lockRotationOrientation";
constexpr char sshEnabled[] = "sshEnabled";
constexpr char sshUsername[] = "sshUsername";
constexpr char sshPassword[] = "sshPassword";
constexpr char sshHost[] = "sshHost";
constexpr char sshOldFingerPrint[] = "sshOldFingerPrint";
constexpr char shouldSaveSSHPassword[] = "shouldSaveSSHPassword";
constexpr char computerType[] = "computerType";
constexpr char isTouchScreen[] = "isTouchScreen";
// The stored name differs from the field it holds, m_rdpUnicodeKeyboardEnabled; renaming the text
// would make existing dictionaries miss the key and fall back to the default.
constexpr char rdpKeyboardCompatEnabled[] = "rdpKeyboardCompatEnabled";
constexpr char rdpStartupAppPath[] = "rdpStartupAppPath";
constexpr char rdpStartupAppDir[] = "rdpStartupAppDir";
constexpr char serverType[] = "serverType";
// Holds m_hasSeenPasswordPage.
constexpr char hasConnectedBefore[] = "hasConnectedBefore";
// Older keys, read only when "serverType" is missing.
constexpr char isExternal[] = "isExternal";
constexpr char isBonjour[] = "isBonjour";
}  // namespace key

// Stored numbers are 64-bit; a value beyond a 32-bit field saturates rather than wrapping into
// a different, plausible value (a port of 2^32 + 80 must not become 80).
int saturatedInt(int64_t value) {
    // The clamp is done in 64 bits before the cast: 5000000000 becomes 2147483647 and -3000000000
    // becomes -2147483648, while 70000 passes unchanged.
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// The version every loaded record gets, whatever was stored.
constexpr int kLoadedVersion = 200;

// Every key a record reads: the stored ones and the two of older versions.
const std::set<QString>& knownKeys() {
    // Built once, on the first call, by an immediately invoked lambda; C++ runs a function-local
    // static's initialisation only once, even when first calls race.
    static const std::set<QString> keys = [] {
        std::set<QString> k;
        for (const char* name :
             {key::name, key::soulname, key::address, key::username, key::password, key::domain,
              key::portkey, key::xmppJid, key::port, key::quality, key::refreshRate, key::macMode,
              key::lastRemotePage, key::lockRotation, key::controlsEnabled, key::momentum,
              key::screenView, key::cursorVisible, key::version, key::externalAddress,
              key::externalPort, key::isQuendel, key::oldPublicKey, key::encodingsArray,
              key::shouldSavePassword, key::screenWidth, key::screenHeight, key::rdpPrefs,
              key::rdpAudioPrefs, key::rdpAudioQuality, key::isRdpAudioOn,
              key::lockRotationOrientation, key::sshEnabled, key::sshUsername, key::sshPassword,
              key::sshHost, key::sshOldFingerPrint, key::shouldSaveSSHPassword, key::computerType,
              key::isTouchScreen, key::rdpKeyboardCompatEnabled, key::rdpStartupAppPath,
              key::rdpStartupAppDir, key::serverType, key::hasConnectedBefore, key::isExternal,
              key::isBonjour})
            k.insert(QString::fromLatin1(name));
        return k;
    }();
    return keys;
}

// An integer that a 32-bit field holds, or nothing.
std::optional<int> int32If(const QVariant& value) {
    // Unlike saturatedInt, an out-of-range number gives nothing here, so DictionaryReader marks
    // the dictionary unusable: a stored 4294967376 is rejected rather than read as 2147483647.
    const std::optional<int64_t> n = Defaults::integerIf(value);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

// Reads the values of a server dictionary by their field's kind. A missing key gives the value
// asked for; a value of another kind gives the same and marks the dictionary unusable: it is not
// converted into something that would then be written back.
class DictionaryReader {
public:
    explicit DictionaryReader(const QVariantMap& d) : m_d(d) {}
    // Looks only at presence: it neither checks the value's kind nor touches the usable flag.
    // dictionaryToServer uses it where presence alone chooses a path.
    bool has(const char* k) const { return m_d.contains(QLatin1String(k)); }
    QString text(const char* k) const { return read(k, Defaults::textIf, QString()); }
    int integer(const char* k, int missing) const { return read(k, int32If, missing); }
    bool truth(const char* k, bool missing) const { return read(k, Defaults::boolIf, missing); }
    QByteArray bytes(const char* k) const { return read(k, Defaults::bytesIf, QByteArray()); }
    // One bad element rejects the whole list: [6, "x"] gives an empty list and marks the
    // dictionary unusable.
    QList<int> integers(const char* k) const {
        const auto list = [](const QVariant& v) -> std::optional<QList<int>> {
            // Only a variant holding exactly a QVariantList passes; serverToDictionary writes
            // encodings in that form so that they read back.
            if (v.typeId() != QMetaType::QVariantList)
                return std::nullopt;
            QList<int> values;
            for (const QVariant& element : v.toList()) {
                const std::optional<int> n = int32If(element);
                if (!n)
                    return std::nullopt;
                values.append(*n);
            }
            return values;
        };
        return read(k, list, QList<int>());
    }
    bool usable() const { return m_usable; }
    // Independent of usable(): it checks every key in the map, including keys no read asked for,
    // against knownKeys.
    bool hasUnknownKeys() const {
        return std::any_of(m_d.keyBegin(), m_d.keyEnd(),
                           [](const QString& k) { return !knownKeys().contains(k); });
    }

private:
    // Reading is any callable that takes a QVariant and returns std::optional<T>. An absent key
    // returns missing and leaves the flag alone; a present value of the wrong kind also returns
    // missing but clears the flag.
    template <class T, class Reading>
    T read(const char* k, Reading reading, T missing) const {
        const auto it = m_d.find(QLatin1String(k));
        if (it == m_d.end())
            return missing;
        std::optional<T> v = reading(*it);
        // Sticky: once one read fails, later successful reads cannot set the flag back.
        m_usable = m_usable && v.has_value();
        return v ? std::move(*v) : missing;
    }

    // A reference, not a copy, so the dictionary must outlive the reader; dictionaryToServer keeps
    // both local to one call.
    const QVariantMap& m_d;
    // Mutable so that the reading methods can stay const while still recording failures.
    mutable bool m_usable = true;
};

// The position in this list is an encoding's "num", used by the getEncoding…Num methods and
// setEncodingNum, and the order here is the order getFinalEncodings returns. 7 and -232 are here
// but not in getDefaultEncodingsArray, so a new record starts with them disabled.
const QList<int> kSupportedEncodings{7, 6, 16, 8, 5, 2, -232, -239, 1, -208, 0};

// Gives the title at index value, or otherwise when value is negative, past the end, or hits a
// nullptr entry. Example: computer type 4 hits nullptr and 6 is past the end; both give "Unknown
// Computer Type".
QString tableTitle(int value, std::initializer_list<const char*> titles, const char* otherwise) {
    if (value >= 0 && value < static_cast<int>(titles.size())) {
        // initializer_list has no operator[], so it indexes from begin().
        const char* title = titles.begin()[value];
        if (title)
            return QString::fromLatin1(title);
    }
    return QString::fromLatin1(otherwise);
}

// Only the sign counts, so whatever magnitude QString::compare returns does not matter.
ServerInfo::Order orderOf(int comparison) {
    if (comparison < 0)
        return ServerInfo::Order::Ascending;
    return comparison > 0 ? ServerInfo::Order::Descending : ServerInfo::Order::Same;
}

}  // namespace

// All other defaults come from the member initialisers; only the encodings list needs a call.
ServerInfo::ServerInfo() : m_encodingsArray(getDefaultEncodingsArray()) {}

// Writes no key outside knownKeys, so its output never reads back as WithUnknownKeys. Session-only
// fields, such as m_isOnline, m_tunnelLocalPort, m_newPublicKey and the temporary passwords, have
// no key and are not written.
QVariantMap ServerInfo::serverToDictionary() const {
    QVariantList encodings;
    for (int e : m_encodingsArray) encodings.append(e);
    // The two passwords live in the secret store; their keys stay, empty, so that every build
    // finds the keys it expects.
    return QVariantMap{
        {key::name, m_name},
        {key::soulname, m_soulname},
        {key::address, m_address},
        {key::username, m_username},
        {key::password, QString()},
        {key::domain, m_domain},
        {key::portkey, m_portkey},
        {key::xmppJid, m_xmppJid},
        {key::port, m_port},
        {key::quality, m_quality},
        {key::refreshRate, m_refreshRate},
        {key::macMode, m_macMode},
        {key::lastRemotePage, m_lastRemotePage},
        {key::lockRotation, m_lockRotation},
        {key::controlsEnabled, m_controlsEnabled},
        {key::momentum, m_momentum},
        {key::screenView, m_screenView},
        {key::cursorVisible, m_cursorVisible},
        {key::version, m_version},
        {key::externalAddress, m_externalAddress},
        {key::externalPort, m_externalPort},
        {key::isQuendel, m_isQuendel},
        {key::oldPublicKey, m_oldPublicKey},
        {key::encodingsArray, encodings},
        {key::shouldSavePassword, m_shouldSavePassword},
        {key::screenWidth, m_screenWidth},
        {key::screenHeight, m_screenHeight},
        {key::rdpPrefs, m_rdpPrefs},
        {key::rdpAudioPrefs, m_rdpAudioPrefs},
        {key::rdpAudioQuality, m_rdpAudioQuality},
        {key::isRdpAudioOn, m_isRdpAudioOn},
        {key::lockRotationOrientation, m_lockRotationOrientation},
        {key::sshEnabled, m_sshEnabled},  // the field, not the derived answer
        {key::sshUsername, m_sshUsername},
        {key::sshPassword, QString()},
        {key::sshHost, m_sshHost},
        {key::sshOldFingerPrint, m_sshOldFingerPrint},
        {key::shouldSaveSSHPassword, m_shouldSaveSSHPassword},
        {key::computerType, m_computerType},
        {key::isTouchScreen, m_isTouchScreen},  // the field, not the derived answer
        {key::rdpKeyboardCompatEnabled, m_rdpUnicodeKeyboardEnabled},
        {key::rdpStartupAppPath, m_rdpStartupAppPath},
        {key::rdpStartupAppDir, m_rdpStartupAppDir},
        {key::serverType, m_serverType},
        {key::hasConnectedBefore, m_hasSeenPasswordPage},
    };
}

// Fields are assigned in place as they are read, so this record is overwritten even when the
// result turns out Unusable.
ServerInfo::Reading ServerInfo::dictionaryToServer(const QVariantMap& dictionary) {
    const DictionaryReader d(dictionary);
    // A key that a hand-written or older dictionary leaves out takes the value of a new record.
    const ServerInfo fresh;
    m_name = d.text(key::name);
    m_soulname = d.text(key::soulname);
    m_address = d.text(key::address);
    // Only an older dictionary still holds a password here; one written by serverToDictionary
    // gives empty text.
    m_password = Secret(d.text(key::password).toStdString());
    m_username = d.text(key::username);
    m_domain = d.text(key::domain);
    m_portkey = d.text(key::portkey);
    m_xmppJid = d.text(key::xmppJid);

    m_port = d.integer(key::port, fresh.m_port);
    m_quality = d.integer(key::quality, fresh.m_quality);
    m_refreshRate = d.integer(key::refreshRate, fresh.m_refreshRate);
    m_macMode = d.truth(key::macMode, fresh.m_macMode);
    m_lastRemotePage = d.integer(key::lastRemotePage, fresh.m_lastRemotePage);
    m_lockRotation = d.truth(key::lockRotation, fresh.m_lockRotation);
    m_controlsEnabled = d.truth(key::controlsEnabled, fresh.m_controlsEnabled);
    m_momentum = d.truth(key::momentum, fresh.m_momentum);
    m_screenView = d.truth(key::screenView, fresh.m_screenView);
    m_cursorVisible = d.truth(key::cursorVisible, fresh.m_cursorVisible);

    m_externalAddress = d.text(key::externalAddress);
    m_externalPort = d.integer(key::externalPort, fresh.m_externalPort);
    m_isQuendel = d.truth(key::isQuendel, fresh.m_isQuendel);

    m_oldPublicKey = d.bytes(key::oldPublicKey);
    m_sshOldFingerPrint = d.bytes(key::sshOldFingerPrint);
    // An absent key gives the default list, but a present empty list stays empty, with every
    // encoding disabled.
    m_encodingsArray =
        d.has(key::encodingsArray) ? d.integers(key::encodingsArray) : getDefaultEncodingsArray();
    m_shouldSavePassword = d.truth(key::shouldSavePassword, fresh.m_shouldSavePassword);
    // The stored version is read by no line and is replaced.
    m_version = kLoadedVersion;

    m_screenWidth = d.integer(key::screenWidth, fresh.m_screenWidth);
    m_screenHeight = d.integer(key::screenHeight, fresh.m_screenHeight);
    m_rdpPrefs = d.integer(key::rdpPrefs, fresh.m_rdpPrefs);
    m_rdpAudioPrefs = d.integer(key::rdpAudioPrefs, fresh.m_rdpAudioPrefs);
    m_rdpAudioQuality = d.integer(key::rdpAudioQuality, fresh.m_rdpAudioQuality);
    m_isRdpAudioOn = d.truth(key::isRdpAudioOn, fresh.m_isRdpAudioOn);
    m_rdpUnicodeKeyboardEnabled =
        d.truth(key::rdpKeyboardCompatEnabled, fresh.m_rdpUnicodeKeyboardEnabled);
    m_rdpStartupAppPath = d.text(key::rdpStartupAppPath);
    m_rdpStartupAppDir = d.text(key::rdpStartupAppDir);
    m_lockRotationOrientation =
        d.integer(key::lockRotationOrientation, fresh.m_lockRotationOrientation);

    m_sshEnabled = d.truth(key::sshEnabled, fresh.m_sshEnabled);
    m_sshUsername = d.text(key::sshUsername);
    m_sshPassword = Secret(d.text(key::sshPassword).toStdString());
    m_sshHost = d.text(key::sshHost);
    m_shouldSaveSSHPassword = d.truth(key::shouldSaveSSHPassword, fresh.m_shouldSaveSSHPassword);

    // macMode must already be read, because dictionaries without computerType derive the type from
    // it: macMode true gives ComputerTypeMac.
    if (d.has(key::computerType))
        m_computerType = d.integer(key::computerType, fresh.m_computerType);
    else
        m_computerType = m_macMode ? ComputerTypeMac : ComputerTypeWindows;
    m_isTouchScreen = d.truth(key::isTouchScreen, fresh.m_isTouchScreen);

    // isExternal wins over isBonjour, so both true gives ServerTypeCompanion. When serverType is
    // present, the older keys are never read, so a bad value in them cannot make the dictionary
    // unusable.
    if (d.has(key::serverType))
        m_serverType = d.integer(key::serverType, fresh.m_serverType);
    else if (d.truth(key::isExternal, false))
        m_serverType = ServerTypeCompanion;
    else if (d.truth(key::isBonjour, false))
        m_serverType = ServerTypeBonjour;
    else
        m_serverType = ServerTypeManual;
    m_hasSeenPasswordPage = d.truth(key::hasConnectedBefore, fresh.m_hasSeenPasswordPage);
    // Checked only after every field is assigned. An unusable dictionary is reported as Unusable
    // even if it also has unknown keys.
    if (!d.usable())
        return Reading::Unusable;
    return d.hasUnknownKeys() ? Reading::WithUnknownKeys : Reading::Whole;
}

// Both bounds are inclusive: 200 and 8192 pass, while 199 and 8193 fail. The default 800 by 600
// passes.
bool ServerInfo::hasUsableScreenSize() const {
    const auto usable = [](int side) {
        return side >= kMinimumScreenSize && side <= kMaximumScreenSize;
    };
    return usable(m_screenWidth) && usable(m_screenHeight);
}

QString ServerInfo::addressWithPort(const QString& address, int port) {
    const bool bare6 = address.contains(QLatin1Char(':')) && !address.startsWith(QLatin1Char('['));
    // Both at once: a zone such as "%1" in the address must not take the port's place.
    return QString::fromLatin1(bare6 ? "[%1]:%2" : "%1:%2").arg(address, QString::number(port));
}

// Companion records count too, since they are found by discovery as well.
bool ServerInfo::isBonjour() const {
    return m_serverType == ServerTypeBonjour || m_serverType == ServerTypeCompanion;
}

// Manual and Companion records count as reachable whatever m_isOnline holds; an offline Companion
// still has its external route.
bool ServerInfo::isReachable() const {
    if (m_serverType == ServerTypeManual || m_serverType == ServerTypeCompanion)
        return true;
    return m_isOnline;
}

// The external route applies only to a Companion record that is not currently marked online.
bool ServerInfo::willConnectExternally() const {
    return m_serverType == ServerTypeCompanion && !m_isOnline;
}

QString ServerInfo::globalAddress() const {
    if (willConnectExternally())
        return m_externalAddress;
    if (m_address == QLatin1String("::1"))
        return QStringLiteral("127.0.0.1");
    return m_address;
}

// When SSH is enabled, the session connects to the local end of the tunnel rather than the
// computer's own address.
QString ServerInfo::connectingAddress() const {
    return sshEnabled() ? QStringLiteral("127.0.0.1") : globalAddress();
}

// The order decides: SSH beats everything, so an offline Companion with SSH enabled gives 5894,
// not externalPort. Jingle uses m_tunnelLocalPort, which stays 5895 until a session sets it.
int ServerInfo::connectingPort() const {
    if (sshEnabled())
        return kSSHLoopbackPort;
    if (m_serverType == ServerTypeJingle)
        return m_tunnelLocalPort;
    if (willConnectExternally())
        return m_externalPort;
    return m_port;
}

// Keeps the text before the first dot: "home.example.net" gives "home"; text with no dot comes
// back whole.
QString ServerInfo::sanitizedExternalAddress() const {
    return m_externalAddress.section(QLatin1Char('.'), 0, 0);
}

QString ServerInfo::visibleAddress() const {
    return willConnectExternally() ? sanitizedExternalAddress() : m_address;
}

bool ServerInfo::mightConnectExternally() const {
    if (willConnectExternally())
        return true;
    // A plain substring search, so a label such as "community" counts too.
    static const std::array<QLatin1String, 6> kPublicSuffixes{
        QLatin1String(".org"), QLatin1String(".net"), QLatin1String(".com"),
        QLatin1String(".biz"), QLatin1String(".edu"), QLatin1String(".me")};
    const QString address = globalAddress();
    for (const QLatin1String& suffix : kPublicSuffixes) {
        if (address.contains(suffix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

// Text before the first colon: "gate:2222" gives "gate"; with no colon, the whole text.
QString ServerInfo::sshHostName() const {
    return m_sshHost.section(QLatin1Char(':'), 0, 0);
}

// ComputerTypeCindrel ignores sshHost. Otherwise "gate:2222" gives 2222, while "gate" and "gate:"
// fall back to externalPort for an offline Companion and to 22 for every other record.
int ServerInfo::sshHostPort() const {
    if (m_computerType == ComputerTypeCindrel)
        return 443;
    const qsizetype colon = m_sshHost.indexOf(QLatin1Char(':'));
    if (colon >= 0 && colon + 1 < m_sshHost.size())
        return saturatedInt(Defaults::integerValue(m_sshHost.mid(colon + 1)));
    return willConnectExternally() ? m_externalPort : 22;
}

QString ServerInfo::computerTypeShortName() const {
    return getShortNameForComputerType(m_computerType);
}

QString ServerInfo::computerTypeFriendlyName() const {
    return getFriendlyNameForComputerType(m_computerType);
}

QString ServerInfo::getQualityTitle() const {
    return getQualityTitleForValue(m_quality);
}

QString ServerInfo::getRefreshTitle() const {
    return getRefreshTitleForValue(m_refreshRate);
}

// Audio off wins over any preference; 0 names this device's model and 1 the PC.
QString ServerInfo::getAudioTitle() const {
    if (!m_isRdpAudioOn)
        return QStringLiteral("Off");
    switch (m_rdpAudioPrefs) {
        case 0:
            return QStringLiteral("Play on %1").arg(getShortDeviceModel());
        case 1:
            return QStringLiteral("Play on PC");
        default:
            return QStringLiteral("Unknown Preference");
    }
}

// The part after the last backslash: "C:\Tools\app.exe" gives "app.exe"; a path without a
// backslash comes back whole.
QString ServerInfo::getRDPStartupAppLabel() const {
    if (m_rdpStartupAppPath.isEmpty())
        return QStringLiteral("None");
    return m_rdpStartupAppPath.section(QLatin1Char('\\'), -1);
}

QString ServerInfo::setAndGetPortWithString(const QString& text) {
    // Saturated and stored without a range check: "5900" gives 5900, "0" gives 3389, and "-5" is
    // kept as -5.
    const int typed = saturatedInt(Defaults::integerValue(text));
    m_port = typed == 0 ? 3389 : typed;
    return QString::number(m_port);
}

ServerInfo::Order ServerInfo::compareServer(const ServerInfo& other) const {
    // Both names are lowered first, so "alpha" sorts before "Beta"; a plain compare would put
    // "Beta" first, because 'B' sorts below 'a'.
    return orderOf(m_name.toLower().compare(other.m_name.toLower(), Qt::CaseSensitive));
}

ServerInfo::Order ServerInfo::compareServerSoul(const ServerInfo& other) const {
    // Two Jingle records are compared by xmppJid; every other pair is compared by soulname. Both
    // compares are case-sensitive, and Same means the same computer.
    if (m_serverType == ServerTypeJingle && other.m_serverType == ServerTypeJingle)
        return orderOf(m_xmppJid.compare(other.m_xmppJid, Qt::CaseSensitive));
    return orderOf(m_soulname.compare(other.m_soulname, Qt::CaseSensitive));
}

void ServerInfo::updateExternalConnectionInfo() {
    // When the lookup gives no port, externalPort keeps its previous value.
    if (const std::optional<int> port = PortKeyLookup::lookup(m_externalAddress, m_portkey))
        m_externalPort = *port;
}

// Only the per-session passwords are cleared; the saved m_password and m_sshPassword stay.
void ServerInfo::clearSessionPasswords() {
    m_tempPassword.clear();
    m_tempSSHPassword.clear();
}

// Copies eight option fields only; the name, addresses, credentials and types stay as they are.
void ServerInfo::takeSessionOptions(const ServerInfo& from) {
    m_lockRotation = from.m_lockRotation;
    m_lockRotationOrientation = from.m_lockRotationOrientation;
    m_isTouchScreen = from.m_isTouchScreen;
    m_isQuendel = from.m_isQuendel;
    m_controlsEnabled = from.m_controlsEnabled;
    m_momentum = from.m_momentum;
    m_screenView = from.m_screenView;
    m_rdpUnicodeKeyboardEnabled = from.m_rdpUnicodeKeyboardEnabled;
}

bool ServerInfo::save() {
    // A record not owned by a std::shared_ptr, such as one on the stack, locks to null; save()
    // then returns false without calling the store.
    std::shared_ptr<ServerInfo> self = weak_from_this().lock();
    return self && ServerStore::shared().saveServer(self);
}

QString ServerInfo::printPublicKey(const QByteArray& key) {
    // Callers pass 16-byte MD5 hashes; a shorter string prints the bytes it has.
    return QString::fromLatin1(key.left(16).toHex(':').toUpper());
}

QString ServerInfo::getQualityTitleForValue(int value) {
    // The follow-the-server quality, -10, has no entry and gives empty text.
    return tableTitle(value, {"Hundreds", "Thousands"}, "");
}

QString ServerInfo::getRefreshTitleForValue(int value) {
    // Index 2 matches the default m_refreshRate. The detail table below has only two entries, so 2
    // gives empty text there.
    return tableTitle(value, {"Conserve Battery", "Fast Refresh", "Connection Decides"}, "");
}

QString ServerInfo::getRefreshDetailForValue(int value) {
    return tableTitle(value, {"conserves battery", "smoother refresh"}, "");
}

QString ServerInfo::getAudioQualityForValue(int value) {
    return tableTitle(value, {"High", "Medium", "Low"}, "Unknown quality");
}

QString ServerInfo::getRDPPreferenceTitleForValue(int value) {
    return tableTitle(value,
                      {"Wallpaper", "Window Drag", "Menu Animation", "Themes", "High Quality Fonts",
                       "Console Session"},
                      "Unknown Preference");
}

QString ServerInfo::getRDPServerPrefTitleForValue(int value) {
    return tableTitle(value, {"Console Session", "Startup Program"}, "Unknown Server Pref");
}

QString ServerInfo::getFriendlyNameForComputerType(int value) {
    return tableTitle(value,
                      {"Mac", "Windows PC", "Linux PC", "AMX Touch Interface", nullptr, "Cindrel"},
                      "Unknown Computer Type");
}

QString ServerInfo::getShortNameForComputerType(int value) {
    return tableTitle(value, {"Mac", "Windows", "Linux", "AMX Touch Interface", nullptr, "Cindrel"},
                      "Unknown Computer Type");
}

QString ServerInfo::getFriendlyNameForServerType(int value) {
    // 3: the initials of the companion program, Pellam Connect.
    return tableTitle(value, {"Manual", "Bonjour", "Jingle", "PC"}, "Unknown Server Type");
}

QString ServerInfo::getShortDeviceModel() {
    return shortDeviceModelFor(platform::Device::model());
}

QString ServerInfo::shortDeviceModelFor(const QString& model) {
    // Both checks ignore case and the first match wins; any other non-empty model comes back
    // unchanged.
    if (model.contains(QLatin1String("iphone"), Qt::CaseInsensitive))
        return QStringLiteral("iPhone");
    if (model.contains(QLatin1String("ipod"), Qt::CaseInsensitive))
        return QStringLiteral("iPod");
    return model.isEmpty() ? QStringLiteral("Unknown") : model;
}

QString ServerInfo::getFriendlyURL() {
    // A new ProductWebsite on every call, so a changed setting shows up on the next call.
    return ProductWebsite(platform::Defaults::standard()).friendlyName();
}

QString ServerInfo::getFullURL() {
    const ProductWebsite website(platform::Defaults::standard());
    if (!website.isSet())
        return {};
    QString url = website.fullUrl().toString();
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

QString ServerInfo::getVideoURL() {
    const QString base = getFullURL();
    // Empty while no web site is set, so callers can leave the link out.
    return base.isEmpty() ? QString() : base + QStringLiteral("/video/");
}

QString ServerInfo::getLearnMoreURL() {
    const QString base = getFullURL();
    return base.isEmpty() ? QString() : base + QStringLiteral("/new/");
}

const QList<int>& ServerInfo::getSupportedEncodings() {
    return kSupportedEncodings;
}

int ServerInfo::getEncodingForEncodingNum(int n) {
    // -1 matches no entry of the title switch, so an out-of-range num gets empty text.
    return n >= 0 && n < kSupportedEncodings.size() ? kSupportedEncodings[n] : -1;
}

QString ServerInfo::getEncodingTitleForEncodingNum(int n) {
    switch (getEncodingForEncodingNum(n)) {
        case 0:
            return QStringLiteral("Raw");
        case 1:
            return QStringLiteral("CopyRect");
        case 2:
            return QStringLiteral("RRE");
        case 5:
            return QStringLiteral("Hextile");
        case 6:
            return QStringLiteral("Zlib");
        case 7:
            return QStringLiteral("Tight");
        case 8:
            return QStringLiteral("ZlibHex");
        case 16:
            return QStringLiteral("ZRLE");
        case -239:
            return QStringLiteral("Rich Cursor");
        case -232:
            return QStringLiteral("Pointer Position");
        case -208:
            return QStringLiteral("Pellam Media");
        default:
            return QString();
    }
}

QList<int> ServerInfo::getDefaultEncodingsArray() {
    // The defaults leave out 7 and -232 of the supported list.
    return {6, 16, 5, 2, -239, 1, -208, 0};
}

bool ServerInfo::isEnabledEncoding(int encoding) const {
    return m_encodingsArray.contains(encoding);
}

bool ServerInfo::isEnabledEncodingNum(int n) const {
    return n >= 0 && n < kSupportedEncodings.size() && isEnabledEncoding(kSupportedEncodings[n]);
}

void ServerInfo::setEncodingNum(int n, bool enabled) {
    if (n < 0 || n >= kSupportedEncodings.size())
        return;
    const int encoding = kSupportedEncodings[n];
    // Appending at the end is enough, because getFinalEncodings reorders. Enabling twice adds no
    // duplicate, and disabling removes every copy.
    if (enabled && !m_encodingsArray.contains(encoding))
        m_encodingsArray.append(encoding);
    else if (!enabled)
        m_encodingsArray.removeAll(encoding);
}

QList<int> ServerInfo::getFinalEncodings() const {
    QList<int> encodings;
    // The output follows kSupportedEncodings, and unsupported values are dropped: {0, 6, 99} gives
    // {6, 0}.
    for (int e : kSupportedEncodings) {
        if (m_encodingsArray.contains(e))
            encodings.append(e);
    }
    return encodings;
}

_rfbPixelFormat ServerInfo::getFormatBasedOn(const _rfbPixelFormat& serverFormat) const {
    _rfbPixelFormat thousands;
    thousands.bitsPerPixel = 16;
    thousands.depth = 16;
    thousands.trueColour = 1;
    thousands.redMax = thousands.greenMax = thousands.blueMax = 31;
    thousands.redShift = 10;
    thousands.greenShift = 5;
    _rfbPixelFormat hundreds;
    hundreds.bitsPerPixel = 8;
    hundreds.depth = 8;
    // Quality 1 gives 16-bit true colour with 5 bits per channel at shifts 10 and 5; 0 gives 8
    // bits. -10 replaces any 16-bit server format with that layout and any 8-bit one with the
    // 8-bit format, and passes other formats through; any other quality passes the server format
    // through.
    switch (m_quality) {
        case 1:
            return thousands;
        case 0:
            return hundreds;
        case -10:  // follow the server where it offers one of the two
            if (serverFormat.bitsPerPixel == 16)
                return thousands;
            return serverFormat.bitsPerPixel == 8 ? hundreds : serverFormat;
        default:
            return serverFormat;
    }
}

}  // namespace pellam
