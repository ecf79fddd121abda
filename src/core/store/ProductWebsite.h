// The product's web site, which the options screen names and opens. Its address is a setting
// (defaults key "productWebsiteURL", an http or https address), empty unless the user or the
// packager sets it; while it is empty the screen neither names nor offers it.
#pragma once

#include <QString>
#include <QUrl>

namespace pellam::platform {
class Defaults;
}

namespace pellam {

class ProductWebsite {
public:
    static constexpr const char* kDefaultsKey = "productWebsiteURL";

    explicit ProductWebsite(const platform::Defaults& defaults);

    bool isSet() const { return m_url.isValid() && !m_url.isEmpty(); }
    // The address to open; empty when not set or not an http or https address.
    const QUrl& fullUrl() const { return m_url; }
    // The address as the footer names it: without scheme and trailing slash.
    QString friendlyName() const;

private:
    QUrl m_url;
};

}  // namespace pellam
