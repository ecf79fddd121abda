// The server record: everything the program keeps about one computer it can connect to (identity,
// address and ports, credentials, SSH tunnel settings, RDP options, view and input options, server
// type and computer type), with the derived answers the rest of the program asks of it.
//
// A record is a plain object without a lock, shared by std::shared_ptr: the server store's lists
// own their records, the session controller, the settings screens and the tabs hold references. Two
// records are the same record only when they are the same object; compareServerSoul() says whether
// two records stand for the same computer.
//
// The dictionary form (serverToDictionary) is the on-disk form of a saved computer, with 45 fixed
// keys. The desktop and SSH passwords are never written into it: the server store keeps them in the
// secret store, and writes the two password keys as empty texts. Reading still takes passwords
// from an older dictionary, so that the store can move them into the secret store.
#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "core/bytes/RfbTypes.h"
#include "platform/storage/SecretStore.h"

namespace pellam {

// The local end of the SSH tunnel, to which the session connects on 127.0.0.1.
inline constexpr int kSSHLoopbackPort = 5894;
// The local end of a rendezvous tunnel, to which the session connects on 127.0.0.1.
inline constexpr int kTunnelLocalPort = 5895;

// How the program came to know a computer (the record's serverType).
enum ServerType : int {
    ServerTypeManual = 0,   // typed in; kept in the manual list
    ServerTypeBonjour = 1,  // found by service discovery
    ServerTypeJingle = 2,   // announced by the rendezvous service, reached through the local tunnel
    ServerTypeCompanion = 3,  // discovered with the companion program's text record; also
                              // reachable from outside through externalAddress and externalPort
};

// The record's computerType; 4 is not used.
enum ComputerType : int {
    ComputerTypeMac = 0,
    ComputerTypeWindows = 1,
    ComputerTypeLinux = 2,
    ComputerTypeTouchPanel = 3,
    ComputerTypeCindrel = 5,  // the hosted-desktop service, always reached through SSH on port 443
};

// rdpPrefs bits.
enum RdpPreference : int {
    RdpPrefNoWallpaper = 0x1,
    RdpPrefNoFullWindowDrag = 0x2,
    RdpPrefNoMenuAnimations = 0x4,
    RdpPrefNoThemes = 0x8,
    RdpPrefFontSmoothing = 0x80,
    RdpPrefConsoleSession = 0x1000,
};

class ServerInfo : public std::enable_shared_from_this<ServerInfo> {
public:
    using Secret = platform::Secret;

    ServerInfo();

    // The two orderings answer this.
    enum class Order { Ascending = -1, Same = 0, Descending = 1 };

    // --- Fields, one getter and one setter each; setters store what they are given. ---
    const QString& name() const { return m_name; }
    void setName(QString v) { m_name = std::move(v); }
    const QString& soulname() const { return m_soulname; }
    void setSoulname(QString v) { m_soulname = std::move(v); }
    const QString& address() const { return m_address; }
    void setAddress(QString v) { m_address = std::move(v); }
    const QString& username() const { return m_username; }
    void setUsername(QString v) { m_username = std::move(v); }
    const Secret& password() const { return m_password; }
    void setPassword(Secret v) { m_password = std::move(v); }
    const QString& domain() const { return m_domain; }
    void setDomain(QString v) { m_domain = std::move(v); }
    const QString& portkey() const { return m_portkey; }
    void setPortkey(QString v) { m_portkey = std::move(v); }
    const QString& xmppJid() const { return m_xmppJid; }
    void setXmppJid(QString v) { m_xmppJid = std::move(v); }
    int port() const { return m_port; }
    void setPort(int v) { m_port = v; }
    bool existsInThisRefresh() const { return m_existsInThisRefresh; }
    void setExistsInThisRefresh(bool v) { m_existsInThisRefresh = v; }
    int quality() const { return m_quality; }
    void setQuality(int v) { m_quality = v; }
    int refreshRate() const { return m_refreshRate; }
    void setRefreshRate(int v) { m_refreshRate = v; }
    int effectiveRefreshRate() const { return m_effectiveRefreshRate; }
    void setEffectiveRefreshRate(int v) { m_effectiveRefreshRate = v; }
    bool macMode() const { return m_macMode; }
    void setMacMode(bool v) { m_macMode = v; }
    int lastRemotePage() const { return m_lastRemotePage; }
    void setLastRemotePage(int v) { m_lastRemotePage = v; }
    bool lockRotation() const { return m_lockRotation; }
    void setLockRotation(bool v) { m_lockRotation = v; }
    bool controlsEnabled() const { return m_controlsEnabled; }
    void setControlsEnabled(bool v) { m_controlsEnabled = v; }
    bool momentum() const { return m_momentum; }
    void setMomentum(bool v) { m_momentum = v; }
    bool screenView() const { return m_screenView; }
    void setScreenView(bool v) { m_screenView = v; }
    bool cursorVisible() const { return m_cursorVisible; }
    void setCursorVisible(bool v) { m_cursorVisible = v; }
    bool supportsMediaKeys() const { return m_supportsMediaKeys; }
    void setSupportsMediaKeys(bool v) { m_supportsMediaKeys = v; }
    int version() const { return m_version; }
    void setVersion(int v) { m_version = v; }
    const QString& externalAddress() const { return m_externalAddress; }
    void setExternalAddress(QString v) { m_externalAddress = std::move(v); }
    int externalPort() const { return m_externalPort; }
    void setExternalPort(int v) { m_externalPort = v; }
    // Direction of relative pointer movement; NO while isTouchScreen() answers YES.
    bool isQuendel() const { return !isTouchScreen() && m_isQuendel; }
    void setIsQuendel(bool v) { m_isQuendel = v; }
    const QByteArray& oldPublicKey() const { return m_oldPublicKey; }
    void setOldPublicKey(QByteArray v) { m_oldPublicKey = std::move(v); }
    const QByteArray& newPublicKey() const { return m_newPublicKey; }
    void setNewPublicKey(QByteArray v) { m_newPublicKey = std::move(v); }
    const QList<int>& encodingsArray() const { return m_encodingsArray; }
    void setEncodingsArray(QList<int> v) { m_encodingsArray = std::move(v); }
    bool shouldSavePassword() const { return m_shouldSavePassword; }
    void setShouldSavePassword(bool v) { m_shouldSavePassword = v; }
    const Secret& tempPassword() const { return m_tempPassword; }
    void setTempPassword(Secret v) { m_tempPassword = std::move(v); }
    bool isRDP() const { return m_isRDP; }
    void setIsRDP(bool v) { m_isRDP = v; }
    // The width and height a session may ask for: from RDP's smallest desktop (200 pixels a side)
    // to 8192, the largest that Windows clients ask for and xrdp makes a screen of (the Client
    // Core Data's fields would hold up to 32766, far beyond any server's frame memory).
    static constexpr int kMinimumScreenSize = 200;
    static constexpr int kMaximumScreenSize = 8192;
    // Whether screenWidth and screenHeight both lie in that range; a session is not started
    // otherwise.
    bool hasUsableScreenSize() const;
    // "host:port", with an IPv6 literal (and its zone, where it has one) in brackets, so that its
    // colons are not taken for the one before the port: "[::1]:3389".
    static QString addressWithPort(const QString& address, int port);
    int screenWidth() const { return m_screenWidth; }
    void setScreenWidth(int v) { m_screenWidth = v; }
    int screenHeight() const { return m_screenHeight; }
    void setScreenHeight(int v) { m_screenHeight = v; }
    int rdpPrefs() const { return m_rdpPrefs; }
    void setRdpPrefs(int v) { m_rdpPrefs = v; }
    int rdpAudioPrefs() const { return m_rdpAudioPrefs; }
    void setRdpAudioPrefs(int v) { m_rdpAudioPrefs = v; }
    int rdpAudioQuality() const { return m_rdpAudioQuality; }
    void setRdpAudioQuality(int v) { m_rdpAudioQuality = v; }
    bool isRdpAudioOn() const { return m_isRdpAudioOn; }
    void setIsRdpAudioOn(bool v) { m_isRdpAudioOn = v; }
    int lockRotationOrientation() const { return m_lockRotationOrientation; }
    void setLockRotationOrientation(int v) { m_lockRotationOrientation = v; }
    bool canHaveSSHEncryption() const { return m_canHaveSSHEncryption; }
    void setCanHaveSSHEncryption(bool v) { m_canHaveSSHEncryption = v; }
    // YES for the hosted-desktop computer type whatever the switch holds.
    bool sshEnabled() const { return m_computerType == ComputerTypeCindrel || m_sshEnabled; }
    void setSshEnabled(bool v) { m_sshEnabled = v; }
    const QString& sshUsername() const { return m_sshUsername; }
    void setSshUsername(QString v) { m_sshUsername = std::move(v); }
    const Secret& sshPassword() const { return m_sshPassword; }
    void setSshPassword(Secret v) { m_sshPassword = std::move(v); }
    const QString& sshHost() const { return m_sshHost; }
    void setSshHost(QString v) { m_sshHost = std::move(v); }
    const QByteArray& sshOldFingerPrint() const { return m_sshOldFingerPrint; }
    void setSshOldFingerPrint(QByteArray v) { m_sshOldFingerPrint = std::move(v); }
    const QByteArray& sshNewFingerPrint() const { return m_sshNewFingerPrint; }
    void setSshNewFingerPrint(QByteArray v) { m_sshNewFingerPrint = std::move(v); }
    bool shouldSaveSSHPassword() const { return m_shouldSaveSSHPassword; }
    void setShouldSaveSSHPassword(bool v) { m_shouldSaveSSHPassword = v; }
    const Secret& tempSSHPassword() const { return m_tempSSHPassword; }
    void setTempSSHPassword(Secret v) { m_tempSSHPassword = std::move(v); }
    int computerType() const { return m_computerType; }
    void setComputerType(int v) { m_computerType = v; }
    // YES for the touch-panel computer type whatever the switch holds.
    bool isTouchScreen() const {
        return m_computerType == ComputerTypeTouchPanel || m_isTouchScreen;
    }
    void setIsTouchScreen(bool v) { m_isTouchScreen = v; }
    bool rdpUnicodeKeyboardEnabled() const { return m_rdpUnicodeKeyboardEnabled; }
    void setRdpUnicodeKeyboardEnabled(bool v) { m_rdpUnicodeKeyboardEnabled = v; }
    const QString& rdpStartupAppPath() const { return m_rdpStartupAppPath; }
    void setRdpStartupAppPath(QString v) { m_rdpStartupAppPath = std::move(v); }
    const QString& rdpStartupAppDir() const { return m_rdpStartupAppDir; }
    void setRdpStartupAppDir(QString v) { m_rdpStartupAppDir = std::move(v); }
    int serverType() const { return m_serverType; }
    void setServerType(int v) { m_serverType = v; }
    bool isOnline() const { return m_isOnline; }
    void setIsOnline(bool v) { m_isOnline = v; }
    bool hasSeenPasswordPage() const { return m_hasSeenPasswordPage; }
    void setHasSeenPasswordPage(bool v) { m_hasSeenPasswordPage = v; }
    // The local port of the rendezvous tunnel this session goes through: the port its listener
    // really bound. Set on a session's own copy of the record only; never saved.
    int tunnelLocalPort() const { return m_tunnelLocalPort; }
    void setTunnelLocalPort(int v) { m_tunnelLocalPort = v; }

    // --- The dictionary form. ---
    QVariantMap serverToDictionary() const;
    // How a dictionary read: whole; with keys that no field reads (serverToDictionary does not
    // write them); or unusable, when a value is not of its field's kind (a text that is not a
    // number where a number belongs, a number no 32-bit field holds, a list where a text
    // belongs). An unusable record is not to be used or saved: its values are not converted into
    // others that a save would write over the ones stored. A key that the dictionary leaves out
    // takes the value of a new record (older keys decide the computer and server types).
    enum class Reading { Whole, WithUnknownKeys, Unusable };
    Reading dictionaryToServer(const QVariantMap& dictionary);

    // --- Derived answers, computed from the fields on each call. ---
    bool isBonjour() const;
    bool isReachable() const;
    bool willConnectExternally() const;
    bool mightConnectExternally() const;
    QString globalAddress() const;
    QString connectingAddress() const;
    int connectingPort() const;
    QString visibleAddress() const;
    QString sanitizedExternalAddress() const;
    QString sshHostName() const;
    int sshHostPort() const;
    QString computerTypeShortName() const;
    QString computerTypeFriendlyName() const;
    QString getQualityTitle() const;
    QString getRefreshTitle() const;
    QString getAudioTitle() const;
    QString getRDPStartupAppLabel() const;
    bool canBeSaved() const { return !m_name.isEmpty(); }

    // Stores the port typed by the user (0, blank or not a number gives 3389) and returns it as
    // text.
    QString setAndGetPortWithString(const QString& text);

    Order compareServer(const ServerInfo& other) const;
    Order compareServerSoul(const ServerInfo& other) const;

    // The port-key lookup: asks the port-key service for the external port of a companion computer
    // and stores a good answer in externalPort. Blocks the calling thread for the request
    // (bounded); does nothing while no service host is set. Called on a session thread before
    // connecting.
    void updateExternalConnectionInfo();

    // Forgets the passwords typed for one session only; the session controller calls it when the
    // session ends.
    void clearSessionPasswords();

    // Takes from another record the options that a running session follows as they change: the
    // switches of the settings screen shown over a session. A session's own copy of its record
    // takes them from the record that the screens edit.
    void takeSessionOptions(const ServerInfo& from);

    // Hands the record to the server store (ServerStore::shared().saveServer). False when the store
    // refuses it (a desktop port outside 1 to 65535).
    bool save();

    // --- Class operations. ---
    static QString printPublicKey(const QByteArray& key);
    static bool isEmptyKey(const QByteArray& key) { return key.isEmpty(); }
    static QString getQualityTitleForValue(int value);
    static QString getRefreshTitleForValue(int value);
    static QString getRefreshDetailForValue(int value);
    static QString getAudioQualityForValue(int value);
    static QString getRDPPreferenceTitleForValue(int value);
    static QString getRDPServerPrefTitleForValue(int value);
    static QString getFriendlyNameForComputerType(int value);
    static QString getShortNameForComputerType(int value);
    static QString getFriendlyNameForServerType(int value);
    // This device's short model (platform::Device::model()).
    static QString getShortDeviceModel();
    // The short model for a device's model name: "iPhone" or "iPod" when it names one, else the
    // name itself, and "Unknown" for none.
    static QString shortDeviceModelFor(const QString& model);
    static QString getFriendlyURL();
    static QString getFullURL();
    static QString getVideoURL();
    static QString getLearnMoreURL();

    // VNC tables (only the VNC side uses them).
    static const QList<int>& getSupportedEncodings();
    static int getEncodingForEncodingNum(int n);
    static QString getEncodingTitleForEncodingNum(int n);
    static QList<int> getDefaultEncodingsArray();
    bool isEnabledEncoding(int encoding) const;
    bool isEnabledEncodingNum(int n) const;
    void setEncodingNum(int n, bool enabled);
    QList<int> getFinalEncodings() const;
    _rfbPixelFormat getFormatBasedOn(const _rfbPixelFormat& serverFormat) const;

private:
    QString m_name;
    QString m_soulname;
    QString m_address;
    QString m_username;
    Secret m_password;
    QString m_domain;
    QString m_portkey;
    QString m_xmppJid;
    int m_port = 3389;
    bool m_existsInThisRefresh = false;
    int m_quality = 1;
    int m_refreshRate = 2;
    int m_effectiveRefreshRate = 0;
    bool m_macMode = false;
    int m_lastRemotePage = 0;
    bool m_lockRotation = false;
    bool m_controlsEnabled = true;
    bool m_momentum = true;
    bool m_screenView = true;
    bool m_cursorVisible = true;
    bool m_supportsMediaKeys = false;
    int m_version = 140;
    QString m_externalAddress;
    int m_externalPort = 0;
    int m_tunnelLocalPort = kTunnelLocalPort;
    bool m_isQuendel = true;
    QByteArray m_oldPublicKey;
    QByteArray m_newPublicKey;
    QList<int> m_encodingsArray;
    bool m_shouldSavePassword = true;
    Secret m_tempPassword;
    bool m_isRDP = true;
    int m_screenWidth = 800;
    int m_screenHeight = 600;
    int m_rdpPrefs = RdpPrefNoWallpaper | RdpPrefNoFullWindowDrag | RdpPrefNoMenuAnimations;
    int m_rdpAudioPrefs = 0;
    int m_rdpAudioQuality = 0;
    bool m_isRdpAudioOn = true;
    int m_lockRotationOrientation = 1;
    bool m_canHaveSSHEncryption = true;
    bool m_sshEnabled = false;
    QString m_sshUsername;
    Secret m_sshPassword;
    QString m_sshHost;
    QByteArray m_sshOldFingerPrint;
    QByteArray m_sshNewFingerPrint;
    bool m_shouldSaveSSHPassword = true;
    Secret m_tempSSHPassword;
    int m_computerType = ComputerTypeWindows;
    bool m_isTouchScreen = false;
    bool m_rdpUnicodeKeyboardEnabled = false;
    QString m_rdpStartupAppPath;
    QString m_rdpStartupAppDir;
    int m_serverType = ServerTypeManual;
    bool m_isOnline = false;
    bool m_hasSeenPasswordPage = false;
};

}  // namespace pellam
