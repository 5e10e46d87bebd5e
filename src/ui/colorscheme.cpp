// ColorScheme: hue/luminance/saturation tinting of palette glyphs.
#include "ui/colorscheme.h"

#include <algorithm>

namespace tenrod {

namespace {

// Top of the hue, luminance and saturation scale; RGB channels top out at RGBMAX.
constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;
// Hue given to greys, where hue has no meaning: 240 * 2 / 3 = 160.
constexpr int UNDEFINED_HUE = HLSMAX * 2 / 3;

// Value of one channel between the bounds n1 and n2 for a hue: a rising ramp over hues 0–39, n2
// over 40–119, a falling ramp over 120–159, then n1; the + HLSMAX / 12 term rounds each division
// to the nearest.
int hueToRgb(int n1, int n2, int hue)
{
    // Callers pass hue ± HLSMAX / 3, so one wrap brings it back into range.
    if (hue < 0)
        hue += HLSMAX;
    if (hue > HLSMAX)
        hue -= HLSMAX;
    if (hue < HLSMAX / 6)
        return n1 + (((n2 - n1) * hue + HLSMAX / 12) / (HLSMAX / 6));
    if (hue < HLSMAX / 2)
        return n2;
    if (hue < HLSMAX * 2 / 3)
        return n1 + (((n2 - n1) * ((HLSMAX * 2 / 3) - hue) + HLSMAX / 12) / (HLSMAX / 6));
    return n1;
}

// s < 0 moves towards 0, s >= 0 towards the maximum; truncated.
int shift(int value, int percent)
{
    // Example on the 0–240 scale: shift(120, 25) = 120 + 120 * 25 / 100 = 150; shift(120, -50) =
    // 120 - 60 = 60.
    if (percent < 0)
        return value + value * percent / 100;
    return value + (HLSMAX - value) * percent / 100;
}

} // namespace

ColorScheme::ColorScheme(QObject* parent) : QObject(parent) {}

void ColorScheme::setActive(bool value)
{
    m_active = value;
    apply();
}

void ColorScheme::setColorizeHue(int value)
{
    // Out-of-range values are clamped rather than rejected, and every setter retints the whole
    // glyph at once.
    m_hue = std::clamp(value, 0, HLSMAX - 1);
    apply();
}

void ColorScheme::setColorizeLuminance(int value)
{
    m_luminance = std::clamp(value, -100, 100);
    apply();
}

void ColorScheme::setColorizeSaturation(int value)
{
    m_saturation = std::clamp(value, -100, 100);
    apply();
}

void ColorScheme::setGlyph(const QImage& untinted)
{
    m_untinted = untinted;
    apply();
}

void ColorScheme::RgbToHls(QRgb rgb, int& hue, int& luminance, int& saturation)
{
    const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    // Luminance is the mean of the largest and smallest channel, scaled and rounded: pure red
    // (255, 0, 0) gives (255 * 240 + 255) / 510 = 120.
    luminance = ((cMax + cMin) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    // Equal channels are a grey: saturation 0 and the hue set to UNDEFINED_HUE.
    if (cMax == cMin) {
        saturation = 0;
        hue = UNDEFINED_HUE;
        return;
    }
    // The spread is divided by the channel sum in the darker half and by what is left to twice the
    // maximum in the lighter half; red gives (255 * 240 + 127) / 255 = 240.
    if (luminance <= HLSMAX / 2)
        saturation = ((cMax - cMin) * HLSMAX + (cMax + cMin) / 2) / (cMax + cMin);
    else
        saturation =
            ((cMax - cMin) * HLSMAX + (2 * RGBMAX - cMax - cMin) / 2) / (2 * RGBMAX - cMax - cMin);
    // Each delta is how far a channel lies below the largest, on a sixth of the hue scale; for red
    // rDelta = 0 and gDelta = bDelta = 40, so the red case gives hue 0.
    const int rDelta = ((cMax - r) * (HLSMAX / 6) + (cMax - cMin) / 2) / (cMax - cMin);
    const int gDelta = ((cMax - g) * (HLSMAX / 6) + (cMax - cMin) / 2) / (cMax - cMin);
    const int bDelta = ((cMax - b) * (HLSMAX / 6) + (cMax - cMin) / 2) / (cMax - cMin);
    if (r == cMax)
        hue = bDelta - gDelta;
    else if (g == cMax)
        hue = HLSMAX / 3 + rDelta - bDelta;
    else
        hue = 2 * HLSMAX / 3 + gDelta - rDelta;
    if (hue < 0)
        hue += HLSMAX;
    if (hue > HLSMAX)
        hue -= HLSMAX;
}

QRgb ColorScheme::HlsToRgb(int hue, int luminance, int saturation)
{
    int r, g, b;
    // Zero saturation yields a grey from luminance alone, so the hue is ignored.
    if (saturation == 0) {
        r = g = b = (luminance * RGBMAX) / HLSMAX;
    } else {
        // magic2 and magic1 are the upper and lower bound for each channel; for l = 120 and s =
        // 240 they are 240 and 0, and hue 0 then comes back as (255, 0, 0).
        const int magic2 =
            luminance <= HLSMAX / 2
                ? (luminance * (HLSMAX + saturation) + HLSMAX / 2) / HLSMAX
                : luminance + saturation - ((luminance * saturation) + HLSMAX / 2) / HLSMAX;
        const int magic1 = 2 * luminance - magic2;
        r = (hueToRgb(magic1, magic2, hue + HLSMAX / 3) * RGBMAX + HLSMAX / 2) / HLSMAX;
        g = (hueToRgb(magic1, magic2, hue) * RGBMAX + HLSMAX / 2) / HLSMAX;
        b = (hueToRgb(magic1, magic2, hue - HLSMAX / 3) * RGBMAX + HLSMAX / 2) / HLSMAX;
    }
    // Rounding can leave a channel just outside 0–255, so each is clamped.
    return qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

QRgb ColorScheme::Tint(QRgb rgb, int hue, int luminance, int saturation)
{
    int h, l, s;
    RgbToHls(rgb, h, l, s);
    // Greys (outlines, white) keep their value; coloured entries take the hue.
    if (s == 0)
        return qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(rgb));
    // The signed percentages move saturation and luminance, the given hue replaces the old one
    // outright, and the source alpha is kept.
    s = std::clamp(shift(s, saturation), 0, HLSMAX);
    l = std::clamp(shift(l, luminance), 0, HLSMAX);
    const QRgb out = HlsToRgb(hue, l, s);
    return qRgba(qRed(out), qGreen(out), qBlue(out), qAlpha(rgb));
}

void ColorScheme::apply()
{
    // Starting from a copy means an inactive scheme, a null image or a bitmap without a colour
    // table shows the untinted glyph.
    m_tinted = m_untinted;
    const bool palette = m_untinted.format() == QImage::Format_Indexed8 ||
                         m_untinted.format() == QImage::Format_Mono ||
                         m_untinted.format() == QImage::Format_MonoLSB;
    if (m_active && palette && !m_untinted.isNull()) {
        // Only the colour table is tinted, never the pixels, so the cost follows the number of
        // entries, not the image size.
        QList<QRgb> table = m_untinted.colorTable();
        for (QRgb& entry : table)
            entry = Tint(entry, m_hue, m_luminance, m_saturation);
        m_tinted.setColorTable(table);
    }
    // The callback and the signal fire after every apply, even when nothing was tinted.
    if (OnChange)
        OnChange(this);
    emit changed();
}

} // namespace tenrod
