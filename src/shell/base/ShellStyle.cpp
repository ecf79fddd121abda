#include "shell/base/ShellStyle.h"

#include <QPainter>
#include <QPixmap>

// The artwork is compiled into the library; a static library's resources are registered by hand.
static void registerArtwork() {
    Q_INIT_RESOURCE(pellam);
}

namespace pellam {

namespace {

QPixmap tinted(const QIcon& artwork, const QColor& colour, int size) {
    QPixmap pixmap = artwork.pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

}  // namespace

void ShellStyle::registerArtwork() {
    ::registerArtwork();
}

QIcon ShellStyle::tabIcon(const QString& resourcePath) {
    const QIcon artwork(resourcePath);
    QIcon icon;
    for (int size : {28, 56}) {
        icon.addPixmap(tinted(artwork, QColor(0x8e, 0x8e, 0x93), size), QIcon::Normal, QIcon::Off);
        icon.addPixmap(tinted(artwork, QColor(0x2f, 0x95, 0xff), size), QIcon::Normal, QIcon::On);
    }
    return icon;
}

QString ShellStyle::styleSheet() {
    return QStringLiteral(R"(
QWidget#navigation { background: #16181d; }
QWidget#navigation > QLabel {
    color: white; font-size: 17px; font-weight: 600; min-height: 44px;
}
QWidget#navigation > QToolButton {
    color: white; background: #3a3d45; border: 1px solid #50545e; border-radius: 6px;
    padding: 5px 12px; margin: 6px 6px; font-size: 14px; min-width: 24px;
}
QWidget#navigation > QToolButton:pressed { background: #50545e; }
QWidget#serverTab, QWidget#listContent, QScrollArea#serverList { background: white; }
QWidget#tabToolbar { background: #26292f; border-bottom: 1px solid #0e0f12; }
QToolButton#barButton {
    color: white; background: #3a3d45; border: 1px solid #50545e; border-radius: 6px;
    padding: 5px 12px; margin: 6px 0; font-size: 14px;
}
QToolButton#barButton:pressed { background: #50545e; }
QToolButton#segmentLeft, QToolButton#segmentRight {
    color: #d8dbe2; background: #4d4d4d; border: 1px solid #3a3a3a; padding: 5px 18px;
    margin: 6px 0; font-size: 14px; min-width: 52px;
}
QToolButton#segmentLeft { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }
QToolButton#segmentRight {
    border-top-right-radius: 6px; border-bottom-right-radius: 6px; border-left: none;
}
QToolButton#segmentLeft:checked, QToolButton#segmentRight:checked {
    color: white; background: #2f6fd6; border-color: #245bb3;
}
QFrame#serverRow { background: white; border: none; border-bottom: 1px solid #e0e0e5; }
QFrame#serverRow:hover { background: #f2f6fd; }
QFrame#serverRow:focus { background: #dce8fb; }
QLabel#serverName { font-size: 17px; font-weight: 600; }
QLabel#sectionHeader {
    color: white; font-size: 14px; font-weight: 600; padding: 4px 16px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9aa4b4, stop:1 #7f8a9c);
}
QLabel#emptyText { color: #a0a3aa; font-size: 17px; padding: 80px 20px; }
QToolButton#accessory { border: none; background: transparent; }
QToolButton#accessory[kind="detail"] {
    color: white; background: #2f80ed; border: 2px solid white; border-radius: 12px;
    margin: 10px; font: bold italic 14px serif;
}
QToolButton#accessory[kind="disclosure"] { color: #a7a7ad; font-size: 26px; font-weight: bold; }
QPushButton#deleteButton {
    color: white; background: #e0392f; border: 1px solid #b82b23; border-radius: 5px;
    padding: 6px 12px; font-weight: 600;
}
QWidget#tabBar { background: #111214; border-top: 1px solid #2a2c31; }
QToolButton#tabButton {
    color: #8e8e93; background: transparent; border: none; padding: 4px 0 2px 0;
    font-size: 11px;
}
QToolButton#tabButton:checked { color: #2f95ff; background: #1d1f24; border-radius: 6px; }
QWidget#groupedTable QWidget#qt_scrollarea_viewport, QWidget#groupedContent { background: #dfe3ea; }
QFrame#groupedSection { background: white; border: 1px solid #c3c8d1; border-radius: 10px; }
QFrame#groupedSection[plain="true"] { background: transparent; border: none; }
QFrame#groupedRow { background: transparent; border: none; }
QFrame#groupedRow[first="false"] { border-top: 1px solid #e3e5ea; }
QFrame#groupedRow[pressed="true"] { background: #d6e4fb; }
QLabel#groupedHeader { color: #4c566c; font-size: 17px; font-weight: bold; padding: 0 8px 2px 8px; }
QLabel#groupedFooter { color: #4c566c; font-size: 15px; padding: 4px 12px 0 12px; }
QLabel#rowText { font-size: 17px; font-weight: 600; }
QLabel#rowDetail { color: #7a7f89; font-size: 17px; }
QLabel#rowDisclosure { color: #a7a7ad; font-size: 26px; font-weight: bold; padding: 0 4px; }
QLabel#rowCheckmark { color: #2f6fd6; font-size: 20px; font-weight: bold; padding: 0 4px; }
QLineEdit#rowField {
    font-family: Arial; font-size: 18px; color: black; background: transparent; border: none;
}
QLineEdit#rowField:disabled { color: #8e8e93; }
QCheckBox#rowSwitch::indicator { width: 51px; height: 31px; }
QCheckBox#rowSwitch::indicator:unchecked { image: url(:/images/switch-off.svg); }
QCheckBox#rowSwitch::indicator:checked { image: url(:/images/switch-on.svg); }
QCheckBox#rowSwitch::indicator:unchecked:disabled { image: url(:/images/switch-off-disabled.svg); }
QCheckBox#rowSwitch::indicator:checked:disabled { image: url(:/images/switch-on-disabled.svg); }
QSlider#rowSlider::groove:horizontal { height: 4px; background: #c3c8d1; border-radius: 2px; }
QSlider#rowSlider::sub-page:horizontal { background: #2f80ed; border-radius: 2px; }
QSlider#rowSlider::handle:horizontal {
    width: 28px; height: 28px; margin: -12px 0; border-radius: 14px; background: white;
    border: 1px solid #b0b4bc;
}
QToolButton#rowInfo {
    color: white; background: #2f80ed; border: 2px solid white; border-radius: 12px; margin: 10px;
    font: bold italic 14px serif;
}
QPushButton#rowButton {
    font-family: Helvetica; font-size: 18px; font-weight: bold; color: black; background: white;
    border: 1px solid #c3c8d1; border-radius: 10px;
}
QPushButton#rowButton:pressed { background: #d6e4fb; }
QFrame#alert QLabel { font-size: 14px; }
QFrame#alert QPushButton {
    color: #1b64d1; background: white; border: 1px solid #c3c8d1; border-radius: 6px;
    padding: 6px 16px; min-width: 80px; min-height: 30px; font-weight: 600;
}
QFrame#alert QPushButton:pressed { background: #e4e9f2; }
QWidget#navigation > QToolButton:disabled { color: #7d818a; border-color: #3a3d45; }
QWidget#jingleLogin, QWidget#jingleInfo { background: #dfe3ea; }
QWidget#jingleLogin QWidget#qt_scrollarea_viewport,
QWidget#jingleLogin QWidget#qt_scrollarea_viewport > QWidget,
QWidget#jingleInfo QWidget#qt_scrollarea_viewport,
QWidget#jingleInfo QWidget#qt_scrollarea_viewport > QWidget { background: #dfe3ea; }
QWidget#jingleLogin QFrame[frameShape="6"], QFrame#privacyCell {
    background: white; border: 1px solid #c3c8d1; border-radius: 10px; margin: 0 10px;
}
QWidget#jingleLogin QLabel { font-size: 16px; }
QWidget#jingleLogin QLineEdit { border: none; font-size: 16px; color: #385487; background: white; }
QWidget#jingleLogin QCheckBox::indicator { width: 51px; height: 31px; }
QWidget#jingleLogin QCheckBox::indicator:unchecked { image: url(:/images/switch-off.svg); }
QWidget#jingleLogin QCheckBox::indicator:checked { image: url(:/images/switch-on.svg); }
QWidget#signInStatus { background: black; }
QLabel#signInStatusLabel {
    color: lightgray; background: transparent; font-size: 14pt; font-weight: bold;
}
)");
}

}  // namespace pellam
