#pragma once

#include <QPixmap>
#include <QProxyStyle>

// The progress bar's groove does not change while a reading moves the bar, yet the bar
// repaints it whole at every step, and the antialiased lines of a long groove are dear to
// rasterise (Qt even hands them to other threads). This style paints the groove once per
// size, palette and state into a picture over the bar's own background and then only copies
// it: the same pixels, for a copy's cost. Wherever the picture could differ from painting in
// place (no opaque solid background, a transformed or translucent painter), it paints in
// place as the base style does.
class CachedGrooveStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    struct Key {
        QSize size;
        qreal pixelRatio = 0;
        qint64 paletteKey = 0;
        QRgb background = 0;
        int state = 0;
        int direction = 0;
        bool operator==(const Key&) const = default;
    };

    bool drawKeptGroove(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

    mutable Key keptKey;
    mutable QPixmap kept;
};
