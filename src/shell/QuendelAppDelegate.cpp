#include "shell/QuendelAppDelegate.h"

#include <QApplication>
#include <QStackedLayout>

#include "core/store/ServerManager.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/UsageReport.h"
#include "rendezvous/JingleManager.h"
#include "shell/ServerListController.h"
#include "shell/ServerTab.h"
#include "shell/ShellStyle.h"

namespace pellam {

namespace {

// A phone-sized window to begin with; it resizes freely on a desktop.
constexpr QSize kInitialWindowSize(400, 760);

}  // namespace

QuendelAppDelegate::QuendelAppDelegate()
    : QuendelAppDelegate(ServerManager::sharedManager(),
                         platform::NotificationCenter::defaultCenter(),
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

QuendelAppDelegate::~QuendelAppDelegate() = default;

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
    m_window->resize(kInitialWindowSize);
    // One page at a time: the lists, or the session screen in their place.
    auto* pages = new QStackedLayout(m_window.get());
    pages->setContentsMargins(0, 0, 0, 0);
    m_slc = new ServerListController(m_sm, m_center, m_defaults, m_services, m_jm, m_window.get());
    pages->addWidget(m_slc);
    QObject::connect(pages, &QStackedLayout::currentChanged, m_window.get(), [this] {
        if (isListOnScreen() && !m_launchURL.isEmpty())
            actOnLaunchUrl();
    });
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    platform::UsageReport::startSession(QString::fromLatin1(kUsageReportCode));
}

bool QuendelAppDelegate::handleOpenURL(const QUrl& url) {
    m_launchURL = url;
    if (isListOnScreen())
        actOnLaunchUrl();
    return true;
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
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void QuendelAppDelegate::applicationWillTerminate() {
    platform::UsageReport::endSession();
    m_slc = nullptr;
    m_window.reset();
}

platform::NavigationStack* QuendelAppDelegate::nav() const {
    return m_slc ? m_slc->nav() : nullptr;
}

QWidget* QuendelAppDelegate::view() const {
    return m_slc;
}

}  // namespace pellam
