// The global options screen's logic: the "Auto-Discovery" switch over the store's
// doBonjourDiscovery, the footer that names the companion program and the product web site, and
// the "About" alert with its "Website" button. The web site appears only while its address is set;
// the About box says what the program is and its version either way.
#pragma once

#include <vector>

#include "core/store/ProductWebsite.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/GroupedTable.h"

namespace pellam {

class ServerManager;
struct ShellServices;

class OptionsList {
public:
    static constexpr const char* kTitle = "Options";
    static constexpr const char* kAboutTitle = "About";
    static constexpr const char* kAutoDiscovery = "Auto-Discovery";
    static constexpr const char* kAboutText =
        "A Remote Desktop (RDP) client for Windows computers and terminal servers, made for touch "
        "screens.";
    static constexpr int kWebsiteButton = 1;

    OptionsList(ServerManager& sm, ProductWebsite website, ShellServices& services);

    // The table as it stands now.
    const std::vector<platform::TableSection>& sections() const { return m_sections; }

    void viewWillAppear() { updateViewFromGlobalOptions(); }
    void viewWillDisappear() { updateGlobalOptionsFromView(); }
    void updateViewFromGlobalOptions();
    void updateGlobalOptionsFromView();
    // The switch changed.
    void switchChanged(bool on);

    platform::AlertSpec about() const;
    void alertClicked(int buttonIndex);
    void launchWebsite();

private:
    ServerManager& m_sm;
    ProductWebsite m_website;
    ShellServices& m_services;
    std::vector<platform::TableSection> m_sections;
};

}  // namespace pellam
