#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QWidget>

// Captions that the fonts of this desktop would cut or hide: every caption shown inside the
// window's client area must fit the room its control gives it, and a label must not run under
// a sibling control. Each problem is one line naming the control, its text and the widths.
namespace caption_fit {

inline QString plain(const QString& caption) {
    QString text = caption;
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

inline QString problem(const QWidget* w, const QString& text, int needed, int room) {
    return QStringLiteral("%1 \"%2\": needs %3 px, has %4 px")
        .arg(w->objectName(), text)
        .arg(needed)
        .arg(room);
}

// The room inside the frame of a push button, or right of a check box's indicator.
inline int buttonTextRoom(const QAbstractButton* b) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.rect = b->rect();
    option.text = b->text();
    if (qobject_cast<const QCheckBox*>(b)) {
        return b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b).width();
    }
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
}

// A label's text, from its left edge, must not lie under a sibling created after it (drawn
// over it) or before it (which it would hide).
inline QString labelOverlap(const QLabel* l, int textWidth) {
    const QRect textRect(l->geometry().topLeft(), QSize(textWidth, l->height()));
    for (const QObject* o : l->parentWidget()->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(o);
        if (!sibling || sibling == l || !sibling->isVisibleTo(l->parentWidget()))
            continue;
        // A frame or a coloured shape may carry a label, as long as it holds all of it.
        const bool carrier = qobject_cast<const QGroupBox*>(sibling) ||
                             sibling->metaObject() == &QFrame::staticMetaObject;
        if (carrier && sibling->geometry().contains(textRect))
            continue;
        if (textRect.intersects(sibling->geometry()))
            return QStringLiteral("%1 \"%2\" runs under %3")
                .arg(l->objectName(), l->text(), sibling->objectName());
    }
    return {};
}

// Every captioned control of `window` that the user can see (inside the client area, not
// hidden).
inline QStringList problems(const QWidget* window) {
    QStringList found;
    const QRect client = window->rect();
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->objectName().isEmpty())
            continue;
        const QRect onWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!client.contains(onWindow.topLeft()))
            continue;
        const QFontMetrics metrics(w->font());
        if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            const QString text = plain(b->text());
            const int needed = metrics.horizontalAdvance(text);
            if (needed > buttonTextRoom(b))
                found << problem(w, text, needed, buttonTextRoom(b));
        } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
            const int needed = metrics.horizontalAdvance(l->text());
            if (needed > l->contentsRect().width())
                found << problem(w, l->text(), needed, l->contentsRect().width());
            else if (const QString overlap = labelOverlap(l, needed); !overlap.isEmpty())
                found << overlap;
        } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(c);
            option.rect = c->rect();
            option.editable = c->isEditable();
            const int room =
                c->style()
                    ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c)
                    .width();
            for (int i = 0; i < c->count(); ++i) {
                const int needed = metrics.horizontalAdvance(c->itemText(i));
                if (needed > room)
                    found << problem(w, c->itemText(i), needed, room);
            }
        } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
            const int needed = metrics.horizontalAdvance(g->title());
            if (needed > g->contentsRect().width())
                found << problem(w, g->title(), needed, g->contentsRect().width());
        }
    }
    return found;
}

} // namespace caption_fit
