#include "platform/widgets/BackKeys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace pellam::platform {

void installBackKeys(QWidget* widget, Qt::ShortcutContext context, std::function<void()> back) {
    // Alt+Left is also among the host's Back bindings where the platform names them; one shortcut
    // a key, since two for the same key would each only report the other as ambiguous.
    QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Back))
        if (!keys.contains(key))
            keys.append(key);
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, widget);
        shortcut->setContext(context);
        QObject::connect(shortcut, &QShortcut::activated, widget, back);
    }
}

}  // namespace pellam::platform
