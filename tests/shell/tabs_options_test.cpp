// The options screen: the "Auto-Discovery" switch over the store's setting, and the product web
// site, which the screen names and opens only while its address is set.
#include <gtest/gtest.h>

#include "shell/ShellFixture.h"
#include "shell/tabs/OptionsList.h"

namespace pellam::test {
namespace {

// Each call builds a new OptionsList over the current store, a ProductWebsite read from the
// defaults as they are now, and the services, so a setting changed just before is seen.
class OptionsTest : public ShellFixture {
protected:
    OptionsTest() { start(); }
    OptionsList options() { return OptionsList(*m_store, ProductWebsite(defaults()), m_services); }
};

TEST_F(OptionsTest, AutoDiscoverySwitchWritesTheStore) {
    m_store->setDoBonjourDiscovery(false);
    OptionsList list = options();
    list.viewWillAppear();
    ASSERT_EQ(1u, list.sections().size());
    ASSERT_EQ(1u, list.sections()[0].rows.size());
    EXPECT_EQ("Auto-Discovery", list.sections()[0].rows[0].text);
    EXPECT_FALSE(list.sections()[0].rows[0].switchOn);

    // The switch writes through to the store. A fresh start on the same defaults reads true, which
    // shows the value was stored at once and not only held in memory.
    list.switchChanged(true);
    EXPECT_TRUE(m_store->doBonjourDiscovery());
    EXPECT_TRUE(start().doBonjourDiscovery()) << "written at once";
}

TEST_F(OptionsTest, WebsiteIsHiddenWhileItsAddressIsEmpty) {
    OptionsList list = options();
    // With no website setting, the footer is the bare sentence and the About alert has only "OK".
    EXPECT_EQ("Requires Pellam RDP Connect.", list.sections()[0].footer);
    platform::AlertSpec about = list.about();
    EXPECT_EQ(QStringList({"OK"}), about.buttonTitles);
    // It still says what the program is, and which version.
    EXPECT_EQ(QStringLiteral("Pellam v%1").arg(QStringLiteral(PELLAM_VERSION)), about.title);
    EXPECT_EQ(QString::fromLatin1(OptionsList::kAboutText), about.message);
    // Neither the website button nor launchWebsite records any call while no address is set.
    list.alertClicked(OptionsList::kWebsiteButton);
    list.launchWebsite();
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(OptionsTest, WebsiteFromTheSetting) {
    const struct {
        const char* why;
        const char* setting;
        const char* shown;  // nullptr: not offered
    } kCases[] = {
        {"a web address", "https://pellam.example.org/", "pellam.example.org"},
        {"with a path", "http://example.net/pellam", "example.net/pellam"},
        {"not a web address", "file:///etc/passwd", nullptr},
        {"no host", "https://", nullptr},
        {"blank", "   ", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        defaults().setObject(ProductWebsite::kDefaultsKey, QString::fromLatin1(c.setting));
        OptionsList list = options();
        // Pressing the About alert's website button opens the setting exactly as written, recorded
        // as "openUrl " followed by it; addresses that are not offered record nothing.
        list.alertClicked(OptionsList::kWebsiteButton);
        if (!c.shown) {
            EXPECT_EQ(QStringList({"OK"}), list.about().buttonTitles);
            EXPECT_TRUE(takeCalls().empty());
            continue;
        }
        EXPECT_EQ(QStringLiteral("Requires Pellam RDP Connect.  Please visit %1 for more "
                                 "information.")
                      .arg(QLatin1String(c.shown)),
                  list.sections()[0].footer);
        // An offered address adds a "Website" button after "OK" and appends a sentence pointing to
        // the site to the About message.
        EXPECT_EQ(QStringList({"OK", "Website"}), list.about().buttonTitles);
        EXPECT_EQ(QString::fromLatin1(OptionsList::kAboutText) +
                      "\n\nTo learn how to set up and use Pellam, please visit the website.",
                  list.about().message);
        EXPECT_EQ(std::vector<std::string>{std::string("openUrl ") + c.setting}, takeCalls());
    }
}

}  // namespace
}  // namespace pellam::test
