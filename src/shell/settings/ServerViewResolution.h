// The screen size of the remote desktop: width and height fields and a slider over nine preset
// sizes. The fields reach the record when the screen goes; a width or height that is not a whole
// number from 200 to 8192 (the sizes an RDP client may ask for) is refused with an alert and the
// record keeps its size.
#pragma once

#include <array>

#include "core/store/ServerInfo.h"
#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewResolution : public ServerViewGenericDetailController {
public:
    enum Tag { WidthField = 1, HeightField = 2, PresetSlider = 3 };

    static constexpr std::array<int, 9> presetWidths{640,  800,  800,  1024, 1280,
                                                     1280, 1440, 1680, 1920};
    static constexpr std::array<int, 9> presetHeights{480,  480, 600,  768, 800,
                                                      1024, 900, 1050, 1200};
    static constexpr int kMinimumSize = ServerInfo::kMinimumScreenSize;
    static constexpr int kMaximumSize = ServerInfo::kMaximumScreenSize;

    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    QString title() const override { return localized("Resolution"); }
    std::vector<platform::TableSection> sections() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;

    void textChanged(int tag, const QString& text) override;
    void sliderChanged(int tag, int value) override;

    int sliderValue() const { return m_slider; }
    const QString& widthText() const { return m_width; }
    const QString& heightText() const { return m_height; }

private:
    QString m_width;
    QString m_height;
    int m_slider = 2;
};

}  // namespace pellam
