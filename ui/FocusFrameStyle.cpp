/*
 * Overrides the margins, stacking and mask that QFocusFrame asks its style for, and passes other
 * queries on to the proxied style.
 */
#include "ui/FocusFrameStyle.h"

#include "ui/KeyboardFocusFrame.h"

#include <QStyleOption>
#include <QWidget>

FocusFrameStyle::FocusFrameStyle() = default;

int FocusFrameStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
        return Margin;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int FocusFrameStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const
{
    if (hint == SH_FocusFrame_AboveWidget)
        return 1;
    if (hint == SH_FocusFrame_Mask) {
        if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && widget) {
            const auto* frame = qobject_cast<const KeyboardFocusFrame*>(widget);
            const QRect outer = frame ? frame->ringRect() : widget->rect();
            // Subtracting the shrunken rectangle leaves a band 3 pixels wide: an outer area of 106
            // by 36 gets a hole of 100 by 30, the control's own size.
            mask->region = QRegion(outer) - QRegion(outer.adjusted(Margin, Margin, -Margin, -Margin));
        }
        return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
