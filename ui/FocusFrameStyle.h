#pragma once

#include <QProxyStyle>

// Style of the keyboard focus frame only: the frame sits above the focused
// widget (so a scroll area or a tight layout does not cut it off) with a
// margin wide enough to see, and its inside is masked out so the widget itself
// looks and reacts exactly as without it.
class FocusFrameStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static constexpr int Margin = 3;

    FocusFrameStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
