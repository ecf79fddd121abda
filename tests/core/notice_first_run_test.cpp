// The first-run notice after an upgrade: its texts and buttons, either answer writes the lists (so
// a restarted store no longer asks for it), and only "Watch Video" opens the video page.
#include <gtest/gtest.h>

#include <QApplication>

#include "StoreFixture.h"
#include "core/session/FirstRunNotice.h"
#include "core/store/ProductWebsite.h"
#include "core/store/ServerInfo.h"
#include "platform/storage/Defaults.h"
#include "platform/widgets/Alert.h"

namespace pellam {
namespace {

class FirstRunNoticeTest : public test::StoreFixture {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "notice_first_run_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }
    // The notices point at the product's web site, a setting that is empty unless configured.
    static void setWebsite(const QString& url) {
        platform::Defaults::standard().setObject(QString::fromLatin1(ProductWebsite::kDefaultsKey),
                                                 url);
    }
    void SetUp() override { setWebsite(QStringLiteral("https://www.pellam.example")); }
    void TearDown() override {
        platform::Defaults::standard().removeObject(
            QString::fromLatin1(ProductWebsite::kDefaultsKey));
    }
    static platform::Alert* lastAlert() {
        const auto alerts = platform::Alert::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }
    static QApplication* s_app;
};
QApplication* FirstRunNoticeTest::s_app = nullptr;

TEST_F(FirstRunNoticeTest, EitherAnswerStopsItComingBack) {
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        writeFile(R"({"lastSavedVersion": 140})");
        ServerManager& sm = start();
        ASSERT_EQ(1, m_notices);

        QList<QUrl> opened;
        FirstRunNotice::showVideoAlert(sm, [&](const QUrl& url) { opened << url; });
        platform::Alert* alert = lastAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ("Advanced Controls", alert->spec().title);
        EXPECT_EQ("Visit the site to learn how to get the most out of Pellam",
                  alert->spec().message);
        EXPECT_EQ(QStringList({"No Thanks", "Watch Video"}), alert->spec().buttonTitles);
        EXPECT_EQ(0, alert->spec().cancelButtonIndex);
        alert->answer(button);

        if (button == 1)
            EXPECT_EQ(QList<QUrl>{QUrl(ServerInfo::getVideoURL())}, opened);
        else
            EXPECT_TRUE(opened.isEmpty());
        start();
        EXPECT_EQ(0, m_notices);
    }
}

TEST_F(FirstRunNoticeTest, NewFeaturesNotice) {
    ServerManager& sm = start();
    QList<QUrl> opened;
    FirstRunNotice::showLearnMoreAlert(sm, [&](const QUrl& url) { opened << url; });
    platform::Alert* alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ("New Features", alert->spec().title);
    EXPECT_EQ(QStringList({"OK", "Learn More"}), alert->spec().buttonTitles);
    alert->answer(1);
    EXPECT_EQ(QList<QUrl>{QUrl(ServerInfo::getLearnMoreURL())}, opened);
    start();
    EXPECT_EQ(0, m_notices);
}

TEST_F(FirstRunNoticeTest, WithoutAWebsiteNothingIsShownAndItDoesNotComeBack) {
    setWebsite(QString());
    writeFile(R"({"lastSavedVersion": 140})");
    ServerManager& sm = start();
    ASSERT_EQ(1, m_notices);
    const auto before = platform::Alert::visibleAlerts().size();
    FirstRunNotice::showVideoAlert(sm, [](const QUrl&) { ADD_FAILURE() << "nothing to open"; });
    EXPECT_EQ(before, platform::Alert::visibleAlerts().size());
    start();
    EXPECT_EQ(0, m_notices);
}

}  // namespace
}  // namespace pellam
