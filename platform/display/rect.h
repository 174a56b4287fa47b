#pragma once
// Filled rectangle with an optional stroke centred on its edge.
#include <memory>

#include "platform/display/display_object.h"

namespace bm::gfx {

class Rect : public DisplayObject {
  public:
    Rect(double w, double h) : w_(w), h_(h) {}
    static std::unique_ptr<Rect> create(double w, double h) { return std::make_unique<Rect>(w, h); }

    Color fill{1, 1, 1, 1};
    Color strokeColor{1, 1, 1, 1};
    /// Stroke width in content units (0: none); half lies inside the edge and half outside.
    double strokeWidth = 0;

    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double w) override { w_ = w; }
    void setHeight(double h) override { h_ = h; }
    void draw(Renderer& r) const override;

  private:
    double w_, h_;
};

} // namespace bm::gfx
