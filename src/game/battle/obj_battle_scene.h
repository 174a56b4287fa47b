#pragma once
// The battle's scrolling background `obj_battle_scene`: a floor row, up to three parallax layers
// (each with an optional looping decoration per tile) and a full-screen backdrop, built from one
// scene record of "dat/battlescene.jsn". Its owner calls setDistance every frame while the hero
// walks.
//
// Positions are content units; images and sprites are placed by their centre. Ownership: the
// background is a display group that owns its tiles and sprites; the handles below are weak.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display_object.h"

namespace bm {
class MgrTui;
class ASprite;
} // namespace bm

namespace bm::game {

class App;

class ObjBattleScene : public gfx::Group {
  public:
    /// Scale of every tile and decoration sprite.
    static constexpr double kTileScale = 1.25;
    /// Content units per floor tile counted when sizing the floor row.
    static constexpr double kFloorStep = 64;
    /// Tiles per parallax layer; more only where six do not cover the screen's width.
    static constexpr int kLayerTiles = 6;
    /// A backdrop scaled up more than this beyond the screen height's need (a landscape screen)
    /// keeps the height's scale and is repeated sideways instead.
    static constexpr double kBackdropStretch = 1.5;

    struct Floor {
        gfx::Handle<gfx::Group> group; ///< the row of floor tiles
        double unitWidth = 0;          ///< one tile's width as shown
    };
    struct Layer {
        int number = 0;                            ///< 1 to 3
        gfx::Handle<gfx::Group> group;             ///< six tiles, then their decorations
        double speed = 0;                          ///< multiple of the walked distance the layer scrolls by
        std::string depth;                         ///< "back", "front" or anything else (stays where built)
        double unitWidth = 0;                      ///< one tile's width as shown
        std::vector<gfx::Handle<ASprite>> sprites; ///< decoration sprites, one per tile when any
    };

    /// The background of a scene name; null (and a debug line) for a name without a record.
    /// Tiles whose image cannot be loaded are left out (and logged).
    static std::unique_ptr<ObjBattleScene> create(App& app, std::string_view sceneName);

    /// Scrolls every layer to walked distance d (any real number; tiles wrap seamlessly) and
    /// restores the stacking order: backdrop; "back" layers (higher number further back); floor;
    /// the other layers; "front" layers.
    void setDistance(double d);
    /// Stops and removes the parallax layers' sprites and tiles. Safe to call twice.
    void clear();

    std::string sceneName;
    Floor layerFloor;
    /// The layers present, in number order.
    std::vector<Layer> layerBG;
    gfx::Handle<> mapBG; ///< the backdrop image, or the row of its copies on a landscape screen
    double distance = 0;

    /// The layer with that number (1 to 3), or null.
    Layer* layer(int number);
};

/// Floored modulo: the result lies in [0, m) for any a and a positive m.
double positiveMod(double a, double m);

} // namespace bm::game
