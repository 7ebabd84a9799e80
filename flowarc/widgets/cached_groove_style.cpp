#include "flowarc/widgets/cached_groove_style.h"

#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QWidget>
#include <cmath>

void CachedGrooveStyle::drawControl(ControlElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    if (element == CE_ProgressBarGroove && drawKeptGroove(option, painter, widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

bool CachedGrooveStyle::drawKeptGroove(const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    // A copy equals painting in place only over a known opaque background that covers all
    // the groove may touch (its shadow line lies just above the rectangle, where the
    // widget's own clip cuts it as the picture's edge does), and under a painter that
    // copies one to one.
    if (!bar || !widget || !widget->autoFillBackground() || bar->rect != widget->rect() ||
        bar->rect.isEmpty())
        return false;
    const QBrush& background = widget->palette().brush(widget->backgroundRole());
    if (background.style() != Qt::SolidPattern || !background.isOpaque())
        return false;
    const QTransform& transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::round(transform.dx()) ||
        transform.dy() != std::round(transform.dy()) || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;

    // At a fractional scale the picture's pixels need not fall where painting would put them.
    const qreal ratio = painter->device()->devicePixelRatio();
    if (ratio != std::round(ratio))
        return false;
    const Key key{bar->rect.size(),
                  ratio,
                  bar->palette.cacheKey(),
                  background.color().rgba(),
                  static_cast<int>(bar->state),
                  static_cast<int>(bar->direction)};
    if (kept.isNull() || !(key == keptKey)) {
        QPixmap picture(bar->rect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(background.color());
        QStyleOptionProgressBar atOrigin(*bar);
        atOrigin.rect.moveTopLeft(QPoint(0, 0));
        QPainter onPicture(&picture);
        baseStyle()->drawControl(CE_ProgressBarGroove, &atOrigin, &onPicture, widget);
        onPicture.end();
        kept = picture;
        keptKey = key;
    }
    painter->drawPixmap(bar->rect.topLeft(), kept);
    return true;
}
