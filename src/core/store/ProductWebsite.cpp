#include "core/store/ProductWebsite.h"

#include "platform/storage/Defaults.h"

namespace pellam {

ProductWebsite::ProductWebsite(const platform::Defaults& defaults) {
    const QUrl url(defaults.textSetting(QString::fromLatin1(kDefaultsKey)).trimmed(),
                   QUrl::StrictMode);
    // Only a web address goes to the browser: the setting must not open files or other programs.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        m_url = url;
}

QString ProductWebsite::friendlyName() const {
    if (!isSet())
        return {};
    QString name = m_url.toString(QUrl::RemoveScheme | QUrl::RemoveUserInfo);
    if (name.startsWith(QLatin1String("//")))
        name.remove(0, 2);
    while (name.endsWith(QLatin1Char('/'))) name.chop(1);
    return name;
}

}  // namespace pellam
