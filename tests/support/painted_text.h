// What a widget paints as text, and where, for tests that read a picture as its user reads it:
// the widget's paint commands played onto a device that keeps the text runs instead of drawing
// their glyphs.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QWidget>
#include <cmath>
#include <vector>

namespace cmdlookup {

struct PaintedText {
    QString text;
    QRectF box;
    qreal baseline = 0;
};

class TextRecorder final : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyTransform) {
            transform_ = state.transform();
        }
    }
    // Everything but text is passed over.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        texts.push_back({item.text(), transform_.mapRect(box), transform_.map(p).y()});
    }
    Type type() const override { return User; }

    std::vector<PaintedText> texts;

private:
    QTransform transform_;
};

class TextDevice final : public QPaintDevice {
public:
    // The size and resolution of `widget`, so that its text is laid out as on screen.
    explicit TextDevice(const QWidget& widget)
        : size_(widget.size()), dpiX_(widget.logicalDpiX()), dpiY_(widget.logicalDpiY()) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<PaintedText>& texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / (dpiX_ * 10);
            case PdmHeightMM:
                return size_.height() * 254 / (dpiY_ * 10);
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return dpiX_;
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return dpiY_;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 0;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    int dpiX_;
    int dpiY_;
    mutable TextRecorder engine_;
};

// The texts a widget paints, runs that continue one another on a line (as Latin and Chinese
// text are drawn in runs of their own fonts) joined into one.
inline std::vector<PaintedText> PaintedTexts(QWidget* widget) {
    TextDevice device(*widget);
    widget->render(&device);
    std::vector<PaintedText> texts;
    for (const PaintedText& run : device.texts()) {
        if (!texts.empty() && std::abs(texts.back().baseline - run.baseline) < 0.5 &&
            std::abs(texts.back().box.right() - run.box.left()) < 0.5) {
            texts.back().text += run.text;
            texts.back().box |= run.box;
        } else {
            texts.push_back(run);
        }
    }
    return texts;
}

}  // namespace cmdlookup
