#include "shell/QuendelAppDelegate.h"

#include <QApplication>
#include <QVBoxLayout>

#include "core/ServerManager.h"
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
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_slc = new ServerListController(m_sm, m_center, m_defaults, m_services, m_jm, m_window.get());
    layout->addWidget(m_slc);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    platform::UsageReport::startSession(QString::fromLatin1(kUsageReportCode));
}

bool QuendelAppDelegate::handleOpenURL(const QUrl& url) {
    m_launchURL = url;
    if (m_slc) {
        m_slc->tab(m_slc->selectedIndex()).handleLaunchUrl();
        activate();
    }
    return true;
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
