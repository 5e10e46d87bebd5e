// ColorScheme: tints a palette-based glyph bitmap (the check box and option group
// glyphs) with one hue, shifting luminance and saturation, the way the Windows shell
// colour functions do on their 0–240 hue/luminance/saturation scale. A bitmap that is
// not palette-based (1, 4 or 8 bits per pixel) is shown untinted.
#pragma once

#include <QImage>
#include <QObject>

#include <functional>

namespace tenrod {

class ColorScheme : public QObject
{
    Q_OBJECT
public:
    explicit ColorScheme(QObject* parent = nullptr);

    bool Active() const { return m_active; }
    void setActive(bool value);
    int ColorizeHue() const { return m_hue; } // 0–239
    void setColorizeHue(int value);
    int ColorizeLuminance() const { return m_luminance; } // signed percentage
    void setColorizeLuminance(int value);
    int ColorizeSaturation() const { return m_saturation; } // signed percentage
    void setColorizeSaturation(int value);
    // Raised after the glyphs were tinted again.
    std::function<void(ColorScheme*)> OnChange;

    // The untinted glyphs; tinting runs at once.
    void setGlyph(const QImage& untinted);
    const QImage& Untinted() const { return m_untinted; }
    const QImage& Glyph() const { return m_tinted; }

    // RGB (0–255) to hue, luminance, saturation on the 0–240 scale and back.
    static void RgbToHls(QRgb rgb, int& hue, int& luminance, int& saturation);
    static QRgb HlsToRgb(int hue, int luminance, int saturation);
    // One colour table entry, tinted.
    static QRgb Tint(QRgb rgb, int hue, int luminance, int saturation);

signals:
    void changed();

private:
    void apply();

    bool m_active = true;
    int m_hue = 139;
    int m_luminance = 25;
    int m_saturation = 100;
    QImage m_untinted;
    QImage m_tinted;
};

} // namespace tenrod
