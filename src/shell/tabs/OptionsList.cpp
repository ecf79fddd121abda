/*
 * Builds a table of one section with one switch row that mirrors the store's Bonjour discovery
 * flag, and builds the About alert. The row is read from the store on construction and on
 * viewWillAppear. It is written back, with a save, on every switch change and again on
 * viewWillDisappear.
 */
#include "shell/tabs/OptionsList.h"

#include "core/store/ServerManager.h"
#include "platform/system/Localize.h"
#include "shell/base/ShellServices.h"

namespace pellam {

OptionsList::OptionsList(ServerManager& sm, ProductWebsite website, ShellServices& services)
    : m_sm(sm), m_website(std::move(website)), m_services(services) {
    // m_sections gets exactly this one section with one row, so the [0] indexes in the methods
    // below always hold.
    platform::TableRow discovery;
    discovery.kind = platform::TableRow::Kind::Switch;
    discovery.text = platform::localizedString(QString::fromLatin1(kAutoDiscovery));
    discovery.selectable = false;
    platform::TableSection section;
    section.footer = QStringLiteral("Requires Pellam %1 Connect.").arg(QStringLiteral("RDP"));
    // Without a web site address the footer ends after the companion program requirement.
    if (m_website.isSet())
        section.footer +=
            QStringLiteral("  Please visit %1 for more information.").arg(m_website.friendlyName());
    section.rows.push_back(discovery);
    m_sections.push_back(section);
    updateViewFromGlobalOptions();
}

void OptionsList::updateViewFromGlobalOptions() {
    m_sections[0].rows[0].switchOn = m_sm.doBonjourDiscovery();
}

void OptionsList::updateGlobalOptionsFromView() {
    m_sm.setDoBonjourDiscovery(m_sections[0].rows[0].switchOn);
    // Every write is saved at once, so a flip of the switch persists even if viewWillDisappear
    // never runs.
    m_sm.saveServers();
}

void OptionsList::switchChanged(bool on) {
    m_sections[0].rows[0].switchOn = on;
    updateGlobalOptionsFromView();
}

platform::AlertSpec OptionsList::about() const {
    platform::AlertSpec spec = platform::AlertSpec::notice(
        QStringLiteral("Pellam v%1").arg(QStringLiteral(PELLAM_VERSION)),
        QString::fromLatin1(kAboutText));
    if (m_website.isSet()) {
        spec.message +=
            QStringLiteral("\n\nTo learn how to set up and use Pellam, please visit the website.");
        spec.buttonTitles << QStringLiteral("Website");
    }
    return spec;
}

void OptionsList::alertClicked(int buttonIndex) {
    if (buttonIndex == kWebsiteButton)
        launchWebsite();
}

void OptionsList::launchWebsite() {
    // The web site is checked again here because launchWebsite is public, and an empty openUrl
    // function is skipped.
    if (m_website.isSet() && m_services.openUrl)
        m_services.openUrl(m_website.fullUrl());
}

}  // namespace pellam
