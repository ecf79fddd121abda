#include "shell/QuendelAppDelegate.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>

#include "core/store/LaunchUrlCheck.h"
#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/system/Localize.h"
#include "platform/system/NotificationCenter.h"
#include "platform/system/RunningShell.h"
#include "platform/system/UsageReport.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/OnScreenKeyboard.h"
#include "rendezvous/JingleManager.h"
#include "shell/base/ShellStyle.h"
#include "shell/base/WindowPlacement.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTab.h"

namespace pellam {

namespace {

Q_LOGGING_CATEGORY(lcShell, "pellam.shell")

}  // namespace

QuendelAppDelegate::QuendelAppDelegate()
    : QuendelAppDelegate(
          ServerManager::sharedManager(), platform::NotificationCenter::defaultCenter(),
          platform::Defaults::standard(), rendezvous::JingleManager::sharedManager()) {}

QuendelAppDelegate::QuendelAppDelegate(ServerManager& sm, platform::NotificationCenter& center,
                                       platform::Defaults& defaults, rendezvous::JingleManager& jm)
    : m_sm(sm),
      m_center(center),
      m_defaults(defaults),
      m_jm(jm),
      m_services(ShellServices::standard()) {
    m_services.takeLaunchUrl = [this] { return std::exchange(m_launchURL, QUrl()); };
}

QuendelAppDelegate::~QuendelAppDelegate() {
    if (m_storeNoticeObserver)
        m_center.removeObserver(*m_storeNoticeObserver);
}

void QuendelAppDelegate::applicationDidFinishLaunching() {
    ShellStyle::registerArtwork();
    if (qApp)
        qApp->setStyleSheet(ShellStyle::styleSheet());
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QApplication::applicationName());
    m_window->setWindowIcon(QIcon(QStringLiteral(":/images/pellam.svg")));
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    // A phone's shell shows the window without a title bar, as a phone app.
    if (platform::RunningShell::current().wantsUndecoratedWindows())
        m_window->setWindowFlag(Qt::FramelessWindowHint);
    // Whole on the screen: phone-sized where there is room, the screen's free area where not.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const WindowPlacement placement = WindowPlacement::forScreen(
        screen ? screen->availableGeometry() : QRect(QPoint(), WindowPlacement::kWindowSize));
    m_window->resize(placement.geometry.size());
    m_window->move(placement.geometry.topLeft());
    if (placement.fillsScreen)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    // One page at a time: the lists, or the session screen in their place.
    auto* pages = new QStackedLayout(m_window.get());
    pages->setContentsMargins(0, 0, 0, 0);
    // A launch URL to a saved computer connects at once, and its session screen comes first, as
    // soon as the computer's saved passwords are read; any other URL waits for the tab that shows
    // the lists.
    const bool connectsSaved = !m_launchURL.isEmpty() &&
                               !ServerTab::connectSavedComputer(m_launchURL, m_sm, m_services);
    if (connectsSaved)
        m_launchURL.clear();
    // While a session screen covers the window, the lists are made once its picture shows, or
    // sooner when they are needed: the screen leaves before it, or a screen of theirs is asked for.
    QObject::connect(pages, &QStackedLayout::widgetRemoved, m_window.get(),
                     [this] { makeLists(); });
    const auto listsUnlessSession = [this, window = QPointer<QWidget>(m_window.get())] {
        const auto* shown = window ? qobject_cast<QStackedLayout*>(window->layout()) : nullptr;
        if (shown && shown->count() == 0)
            makeLists();
    };
    if (connectsSaved)
        m_sm.whenPasswordsRead(nullptr, listsUnlessSession);  // after the session's own wait
    else
        listsUnlessSession();
    QObject::connect(pages, &QStackedLayout::currentChanged, m_window.get(), [this] {
        if (isListOnScreen() && !m_launchURL.isEmpty())
            actOnLaunchUrl();
    });
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Alerts are drawn in the window from now on, those that waited for it first.
    platform::Alert::setApplicationWindow(m_window.get());
    m_keyboard = std::make_unique<platform::OnScreenKeyboard>();
    platform::UsageReport::startSession(QString::fromLatin1(kUsageReportCode));
    showStoreNotice();
    m_storeNoticeObserver = m_center.addObserver(
        QString::fromLatin1(kServerStoreNotice),
        [this](const platform::Notification&) { showStoreNotice(); }, &m_sm);
}

void QuendelAppDelegate::showStoreNotice() {
    if (!m_window)
        return;
    while (const std::optional<StoreNotice> notice = m_sm.takeNotice()) {
        qCInfo(lcShell).noquote() << "told the user:" << notice->title;
        platform::Alert::show(platform::AlertSpec::notice(notice->title, notice->message), {},
                              m_window.get());
    }
}

void QuendelAppDelegate::makeLists() {
    if (m_slc || !m_window)
        return;
    m_slc = new ServerListController(m_sm, m_center, m_defaults, m_services, m_jm, m_window.get());
    auto* pages = qobject_cast<QStackedLayout*>(m_window->layout());
    pages->addWidget(m_slc);
    // Beneath a session screen the lists appear as they would have before it covered them (the
    // Discovered tab starts discovery), once the GUI loop runs.
    if (pages->currentWidget() != m_slc)
        QTimer::singleShot(0, m_slc, [slc = m_slc] { slc->appearOnce(); });
}

void QuendelAppDelegate::sessionPictureShown() {
    if (!m_slc)
        QTimer::singleShot(0, m_window.get(), [this] { makeLists(); });
}

bool QuendelAppDelegate::handleOpenURL(const QUrl& url) {
    m_launchURL = url;
    if (isListOnScreen())
        actOnLaunchUrl();
    return true;
}

bool QuendelAppDelegate::openLaunchUrl(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const std::optional<std::string> problem = launchUrlProblem(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!problem)
        return handleOpenURL(QUrl(text));
    platform::Alert::show(
        platform::AlertSpec::notice(
            platform::localizedString(QStringLiteral("Link Not Used")),
            platform::localizedString(QStringLiteral("The link cannot be used: %1."))
                .arg(QString::fromStdString(*problem))),
        {}, m_window.get());
    activate();
    return false;
}

bool QuendelAppDelegate::isListOnScreen() const {
    const auto* pages = m_window ? qobject_cast<QStackedLayout*>(m_window->layout()) : nullptr;
    return m_slc && pages && pages->currentWidget() == m_slc;
}

void QuendelAppDelegate::actOnLaunchUrl() {
    m_slc->tab(m_slc->selectedIndex()).handleLaunchUrl();
    activate();
}

void QuendelAppDelegate::activate() {
    if (!m_window)
        return;
    // Out of the minimised state, into the one it had (a window that fills a phone stays so).
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QuendelAppDelegate::applicationWillTerminate() {
    platform::UsageReport::endSession();
    if (m_storeNoticeObserver)
        m_center.removeObserver(*std::exchange(m_storeNoticeObserver, std::nullopt));
    m_slc = nullptr;
    m_keyboard.reset();
    platform::Alert::setApplicationWindow(nullptr);
    m_window.reset();
}

platform::NavigationStack* QuendelAppDelegate::nav() {
    makeLists();
    return m_slc ? m_slc->nav() : nullptr;
}

QWidget* QuendelAppDelegate::view() const {
    return m_slc;
}

}  // namespace pellam
