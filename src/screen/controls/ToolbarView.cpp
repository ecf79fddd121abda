/*
 * Builds a fixed-height black strip of five buttons, and a row of modifier buttons that belong to
 * the session view so they can float below the strip. Button presses go to ToolbarHandler, except
 * the remote and keyboard presses, which are re-emitted as this widget's signals. refresh copies
 * the handler's state into the buttons; nothing here watches the handler, so it must be called
 * after that state changes. layoutModifierButtons places the row from this widget's own geometry,
 * so it needs the toolbar to be positioned first.
 */
#include "screen/controls/ToolbarView.h"

#include <QHBoxLayout>
#include <QPainter>

#include "platform/widgets/TouchTarget.h"
#include "screen/controls/HighlightButton.h"
#include "screen/controls/ModbarButton.h"
#include "screen/input/DeadlineRunner.h"

namespace pellam {

namespace {

// A modifier key is drawn 50 x 35 below the toolbar and answers a finger over a taller button.
constexpr QSize kModifierPictureSize(50, 35);
// The button is taller than its picture; layoutModifierButtons uses the difference to line the
// picture up under the strip.
constexpr QSize kModifierButtonSize(50, platform::kTouchTarget);
constexpr int kModifierGap = 10;  // between the toolbar and the picture of a modifier key
// The close button's picture is drawn for a 30-point-wide item; the button is a finger wide.
constexpr int kClosePictureWidth = 30;
// Session views shorter than this get the smaller modifier fonts in updateModifierButton.
constexpr int kSmallHeight = 400;

}  // namespace

ToolbarView::ToolbarView(ToolbarHandler& handler, DeadlineRunner& runner, int computerType,
                         QWidget* sessionView)
    : QWidget(sessionView),
      m_handler(handler),
      m_runner(runner),
      m_mac(computerType == 0),
      m_sessionView(sessionView) {
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    // The close button is a touch target wide, but its picture keeps its narrower width.
    m_closeButton = makeButton("close2", platform::kTouchTarget);
    m_closeButton->setPictureSize({kClosePictureWidth, kHeight});
    m_optionsButton = makeButton("options2", 50);
    m_modButton = new ModbarButton(this);
    m_modButton->setImageName(QStringLiteral("modifier2"));
    m_modButton->setPreferredSize({50, kHeight});
    m_remoteButton = makeButton("remote2", 50);
    m_keyboardButton = makeButton("keyboard2", 50);
    QWidget* const items[] = {m_closeButton, m_optionsButton, m_modButton, m_remoteButton,
                              m_keyboardButton};
    for (QWidget* item : items) {
        // A stretch of weight 1 goes before every item but the first, so the four gaps share the
        // spare width equally.
        if (item != m_closeButton)
            layout->addStretch(1);
        layout->addWidget(item);
    }

    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { m_handler.done(); });
    connect(m_optionsButton, &QAbstractButton::pressed, this, [this] {
        // The system highlight is turned on only while the options are not already shown; clicked
        // and released both turn it off.
        if (!m_handler.isOptionsVisible())
            m_optionsButton->setShowSystemHighlight(true);
        m_handler.toggleOptionsHighlight();
    });
    connect(m_optionsButton, &QAbstractButton::clicked, this, [this] {
        m_optionsButton->setShowSystemHighlight(false);
        m_handler.toggleOptions();
    });
    connect(m_optionsButton, &QAbstractButton::released, this,
            [this] { m_optionsButton->setShowSystemHighlight(false); });
    // Both a press and a releasedOutside toggle the modifier bar, so a press followed by that
    // signal toggles it twice.
    connect(m_modButton, &QAbstractButton::pressed, this, [this] { m_handler.toggleModbarView(); });
    connect(m_modButton, &ModbarButton::releasedOutside, this,
            [this] { m_handler.toggleModbarView(); });
    connect(m_remoteButton, &QAbstractButton::pressed, this, &ToolbarView::remoteButtonPressed);
    connect(m_keyboardButton, &QAbstractButton::pressed, this, &ToolbarView::keyboardButtonPressed);

    for (int i = 0; i < ToolbarHandler::kModifierCount; ++i) {
        // Parented to the session view, not to this widget, so the button can lie outside the
        // toolbar's height.
        auto* button = new HighlightButton(sessionView);
        button->setPreferredSize(kModifierButtonSize);
        button->setPictureSize(kModifierPictureSize);
        button->resize(kModifierButtonSize);
        // When m_mac is set, and always for index 3, the lower-cased title is used as an image
        // name; otherwise the title is drawn as text.
        if (m_mac || i == 3)
            button->setImageName(
                QString::fromStdString(m_handler.getModifierTitleForIndex(i)).toLower());
        else
            button->setText(QString::fromStdString(m_handler.getModifierTitleForIndex(i)));
        connect(button, &QAbstractButton::clicked, this,
                [this, i] { m_runner.run([this, i] { m_handler.toggleModifier(i); }); });
        // Starts hidden; updateModifierButton shows it only while the modifier bar is visible.
        button->hide();
        m_modifierButtons[i] = button;
    }
    refresh();
}

ToolbarView::~ToolbarView() {
    // The session view owns these buttons, so they are deleted here; a QPointer the session view
    // has already cleared is null, and deleting null does nothing.
    for (auto& button : m_modifierButtons) delete button.data();
}

HighlightButton* ToolbarView::makeButton(const char* image, int width) {
    auto* button = new HighlightButton(this);
    button->setImageName(QString::fromLatin1(image));
    button->setPreferredSize({width, kHeight});
    return button;
}

void ToolbarView::refresh() {
    m_optionsButton->setEnabled(m_handler.isOptionsEnabled());
    m_optionsButton->setNeedsHighlight(m_handler.isOptionsHighlighted());
    const bool controls = m_handler.areControlItemsEnabled();
    m_modButton->setEnabled(controls);
    m_remoteButton->setEnabled(controls);
    m_keyboardButton->setEnabled(controls);
    m_modButton->setNeedsHighlight(m_handler.isModbarVisible());
    for (int i = 0; i < ToolbarHandler::kModifierCount; ++i) updateModifierButton(i);
}

void ToolbarView::updateModifierButton(int index) {
    HighlightButton* button = m_modifierButtons[index];
    if (!button)
        return;
    const ModifierState state = m_handler.getModifierForIndex(index);
    // Locked shows the blue background, one-shot a highlight on the blank background, and off the
    // blank one without highlight.
    button->setBackgroundName(state == ModifierLocked ? QStringLiteral("bluebutton2")
                                                      : QStringLiteral("blankbutton2"));
    button->setNeedsHighlight(state == ModifierOneShot);
    // When m_mac is set, and for index 3, the font is Courier New at 24 px (18 px on a small
    // view); otherwise it is Arial at 16 px (14 px).
    QFont font(m_mac || index == 3 ? QStringLiteral("Courier New") : QStringLiteral("Arial"));
    font.setPixelSize(m_mac || index == 3 ? (isSmall() ? 18 : 24) : (isSmall() ? 14 : 16));
    button->setTitleFont(font);
    button->setVisible(m_handler.isModbarVisible());
}

void ToolbarView::setRemoteHighlighted(bool on) {
    m_remoteButton->setNeedsHighlight(on);
}

void ToolbarView::setKeyboardHighlighted(bool on) {
    m_keyboardButton->setNeedsHighlight(on);
}

void ToolbarView::layoutModifierButtons() {
    if (!m_sessionView)
        return;
    const int count = ToolbarHandler::kModifierCount;
    const int width = m_sessionView->width();
    // The row starts one pixel below the toolbar, plus the gap, less half of the button's extra
    // height over its picture, so the centred picture sits exactly kModifierGap below the strip.
    const int top = geometry().bottom() + 1 + kModifierGap -
                    (kModifierButtonSize.height() - kModifierPictureSize.height()) / 2;
    for (int i = 0; i < count; ++i) {
        HighlightButton* button = m_modifierButtons[i];
        if (!button)
            continue;
        // Centres sit at odd multiples of width / (2 * count): with four buttons on a 320-wide
        // view they are 40, 120, 200 and 280.
        const int centre = width * (2 * i + 1) / (2 * count);
        button->move(centre - button->width() / 2, top);
        // Raised so the buttons stay above other children of the session view.
        button->raise();
        // Run again because the session view's height, and with it the font size, may have
        // changed.
        updateModifierButton(i);
    }
}

bool ToolbarView::isSmall() const {
    // Without a session view the view is never small.
    return m_sessionView && m_sessionView->height() < kSmallHeight;
}

void ToolbarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A plain QWidget paints no background of its own, so the strip is filled here.
    painter.fillRect(rect(), Qt::black);
}

}  // namespace pellam
